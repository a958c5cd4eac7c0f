/*
 * Starts the game, runs its frame loop and takes it down again. LmMain does this in a fixed order:
 * process-wide settings, the instance lock, online settings, window, engine and scripts, then the
 * loop. A link to open reaches the game as an SDL_URLOPENEVENT whose text LmHandleEvent passes to
 * the level-sharing client. A copy started with an argument while another holds the lock hands the
 * argument over and exits.
 */
#include "app/LmMain.h"

#include "core/HackCout.h"
#include "core/IpcClient.h"
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "core/ShellUtils.h"
#include "app/Tidewisp.h"
#include "app/lmEngine.h"
#include "core/input/lmInput.h"
#include "core/lmAlert.h"
#include "core/lmBreakpad.h"
#include "core/lmThreadIPC.h"
#include "graphics/lmRenderer.h"
#include "online/lmHttp.h"
#include "online/lmMapServerInterface.h"
#include "online/lmOnlineSettings.h"
#include "script/lmScript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

Uint32 SDL_URLOPENEVENT = 0;
bool g_doQuit = false;
lmMapServerInterface* mapServer = nullptr;

namespace {
// Relative paths such as content/audio/ resolve against the working directory, so this makes them
// independent of where the game was started from.
bool ChangeToBaseDirectory()
{
    char* base = SDL_GetBasePath();
    if (!base)
        return false;
    const bool ok = chdir(base) == 0;
    SDL_free(base);
    return ok;
}

void PushOpenLinkEvent(const char* text)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_URLOPENEVENT;
    // The event outlives this call, so it carries its own copy, which LmHandleEvent releases with
    // the matching SDL_free.
    event.user.data1 = SDL_strdup(text);
    SDL_PushEvent(&event);
}
} // namespace

int LmOpenInstanceLock(const std::string& path, bool* busy)
{
    *busy = false;
    // A flock lock belongs to the open file, so a program started with an inherited descriptor
    // would keep it held; O_CLOEXEC prevents that.
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // Only EWOULDBLOCK means another holder. Any other locking error leaves *busy false, and
    // start-up goes on without the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        *busy = true;
    return fd;
}

bool LmHandOverToRunningCopy(const std::string& pipePath, const std::string& text)
{
    IPC::Client client(pipePath);
    if (!client.open())
        return false;
    IPC::Message message;
    message.type = IPC::kOpenLinkMessage;
    message.text = text;
    return client.send(message);
}

// With a null app, a resize is ignored and the other events are still handled. SDL_URLOPENEVENT
// gets its value at run time, which rules out a switch here.
void LmHandleEvent(SDL_Event& event, lmApp* app)
{
    lmEngine* engine = app ? static_cast<Tidewisp*>(app)->GetEngine() : nullptr;
    if (event.type == SDL_QUIT) {
        // The flag is read at the top of the main loop, so the rest of the queue and the current
        // frame still run.
        g_doQuit = true;
    } else if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_RESIZED && engine && engine->renderer)
            engine->renderer->UpdateViewportSize_PLATFORM();
    } else if (event.type == SDL_URLOPENEVENT) {
        if (event.user.data1) {
            std::string text(static_cast<const char*>(event.user.data1));
            SDL_free(event.user.data1);
            // The same event goes on to lmInput below, which must not see the freed pointer.
            event.user.data1 = nullptr;
            lmMapServerInterface::ProcessMessage(text);
        }
        lmInput::HandleSDLEvent(event);
    } else {
        lmInput::HandleSDLEvent(event);
    }
}

int LmMain(int argc, char** argv)
{
    // Standard output is only line-buffered on a terminal; into a pipe or a
    // file it would hold every line until exit. Each line goes out as it ends,
    // before anything is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    srand(timeGetTime());
    // libcurl's global set-up is not thread-safe: it runs before any thread.
    lmHttp::GlobalInit();
    if (!ChangeToBaseDirectory()) {
        lmAlert("Error!", "Failed to move to base path");
        return 1;
    }
    {
        char* base = SDL_GetBasePath();
        lmBreakpad::BreakpadEntry(argc > 1 ? argv[1] : "", base ? base : "");
        SDL_free(base);
    }

    const std::string userDirectory = LmGetUserDirectory();
    const std::string pipePath = userDirectory + "IPC.sock";
    const std::string lockPath = userDirectory + "running.lock";
    bool busy = false;
    const int lockFd = LmOpenInstanceLock(lockPath, &busy);
    if (busy && argc > 1) {
        LmHandOverToRunningCopy(pipePath, argv[1]);
        // busy is set only after the file was opened, so lockFd is valid here without a test.
        close(lockFd);
        return 0;
    }

    {
        // TW_ONLINE_CONFIG names another settings file (tests aim every
        // copy of the game at loopback with it).
        lmOnlineSettings settings = LmOnlineSettings();
        // A non-empty variable replaces online.cfg altogether: the two files are not merged, and
        // both start from the defaults.
        const char* configured = std::getenv("TW_ONLINE_CONFIG");
        if (configured && *configured)
            LmLoadOnlineSettings(configured, &settings);
        else if (!userDirectory.empty())
            LmLoadOnlineSettings(userDirectory + "online.cfg", &settings);
        LmSetOnlineSettings(settings);
    }
    mapServer = new lmMapServerInterface();
    lmMapServerInterface::OnMapDownloaded(&lmScript::MapDownloaded);

    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        lmDbg << "SDL could not start its video: " << SDL_GetError() << "\n";
    // Registered before the first link event is pushed and before the pipe thread is given the
    // value.
    SDL_URLOPENEVENT = SDL_RegisterEvents(1);

    Tidewisp* app = new Tidewisp();
    lmEngine* engine = app->GetEngine();
    if (!engine->renderer->InitialiseWindow_PLATFORM()) {
        // The alert has been shown; a game without a window cannot go on.
        delete app;
        SDL_Quit();
        if (lockFd >= 0)
            close(lockFd);
        return 1;
    }
    // The viewport size is set before Initialise runs the scripts' start function.
    engine->renderer->UpdateViewportSize_PLATFORM();
    app->Initialise();
    // The client is borrowed: the engine owns it and clears this pointer when it is deleted.
    lmMapServerInterface::_http = engine->http;

    if (argc > 1)
        PushOpenLinkEvent(argv[1]);

    lmThreadIPC* pipeThread = new lmThreadIPC(pipePath, SDL_URLOPENEVENT);
    pipeThread->Run(nullptr);

    Uint64 previous = SDL_GetPerformanceCounter();
    lmBreakpad::Install("");

    while (!g_doQuit && !engine->quit) {
        const Uint64 now = SDL_GetPerformanceCounter();
        // Seconds since the previous frame began: 160,000 ticks at 10,000,000 ticks a second give
        // 0.016.
        const float dt = static_cast<float>(now - previous) /
                         static_cast<float>(SDL_GetPerformanceFrequency());
        SDL_Event event;
        while (SDL_PollEvent(&event))
            LmHandleEvent(event, app);
        if (!app->Update(dt))
            break;
        previous = now;
    }

    // The pipe thread ends while SDL and the engine still exist. The lock is held until both are
    // gone.
    pipeThread->Stop();
    delete app;
    SDL_Quit();
    if (lockFd >= 0)
        close(lockFd);
    delete pipeThread;
    return 0;
}
