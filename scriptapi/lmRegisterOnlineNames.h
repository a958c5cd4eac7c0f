#pragma once
// The script names of the online types, for the registration checks.
#include "scriptapi/lmRegisterCheck.h"

class lmHttpRequest;
class lmNetworkConnection;
struct lmHttpResultScore;

LM_SCRIPT_VALUE_NAME(lmHttpResultScore, "http_score")
LM_SCRIPT_REF_NAME(lmHttpRequest, "lm_http_request")
LM_SCRIPT_REF_NAME(lmNetworkConnection, "lm_socket")
