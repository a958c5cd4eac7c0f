#!/usr/bin/env python3
"""Reads back what ctest holds of every test of a build tree and checks that
each test's properties reached it as they were given: every test ends at a
time limit; each test of a test executable runs in the environment of the
test runs (OpenAL's null backend, or its wave writer alone and one test at a
time for the audio wave tests, UTC, no alerts, every game copy aimed at
loopback by the online settings file); the leak runs of the sanitizer tree
have their own limit and leak check.

    test_properties.py <ctest> <build tree> <source tree>
"""

import json
import os
import subprocess
import sys

ctest, build, source = sys.argv[1:4]
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                         stdout=subprocess.PIPE).stdout
tests = json.loads(listing)["tests"]

config = os.path.join(source, "tests", "online", "loopback-online.cfg")
common = ["TZ=UTC", "TW_NO_ALERTS=1"]
# Name ending -> (environment, time limit in seconds, run alone).
LEAK_RUN = (["ASAN_OPTIONS=detect_leaks=1:abort_on_error=1", "ALSOFT_DRIVERS=null"] + common, 300, False)
OWN = ([], 60, False)


def expected(test):
    name = test["name"]
    if name.endswith("_leaks"):
        return LEAK_RUN
    if name == "tw_test_properties":
        return OWN
    program = os.path.basename(test.get("command", [""])[0])
    driver = "wave" if program == "tw_tests_audio_wave" else "null"
    return (["ALSOFT_DRIVERS=" + driver] + common + ["TW_ONLINE_CONFIG=" + config], 120,
            program == "tw_tests_audio_wave")


faults = []
for test in tests:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    environment, timeout, serial = expected(test)
    held = (props.get("ENVIRONMENT", []), props.get("TIMEOUT"), bool(props.get("RUN_SERIAL", False)))
    if held != (environment, timeout, serial):
        faults.append("%s: ENVIRONMENT %s, TIMEOUT %s, RUN_SERIAL %s; given %s, %s, %s" %
                      ((test["name"],) + held + (environment, timeout, serial)))

if not os.path.isfile(config):
    faults.append("the online settings file %s is missing" % config)
if not any(t["name"] != "tw_test_properties" for t in tests):
    faults.append("no test was found in " + build)
for line in faults[:20]:
    print(line)
if len(faults) > 20:
    print("... and %d more" % (len(faults) - 20))
print("%d tests read back, %d with other properties than they were given" % (len(tests), len(faults)))
sys.exit(1 if faults else 0)
