// What SIGINT, SIGTERM and SIGHUP do to the console program: no temporary file it made survives
// them, and a sweep may ask to hear of the first one and stop at its own pace.
#pragma once

/// Installs the handlers of SIGINT, SIGTERM and SIGHUP. Call once, early, before any thread starts.
void InstallSignalHandlers();

/// Records Path (a named temporary file the program made) so that a signal removes it; the
/// registry copies the path. Returns the slot to give to UnregisterTemporary, or -1 when the path
/// is too long or the registry is full (the file is then not removed by a signal). Safe from any
/// thread.
int RegisterTemporary(const char* Path);

/// Forgets the temporary of Slot (from RegisterTemporary; -1 is ignored): call it once the file
/// was renamed into place or removed. Safe from any thread.
void UnregisterTemporary(int Slot);

/// When Graceful (a sweep that stops between runs), the first signal is only recorded for
/// PendingSignal; a second one takes the immediate path. Otherwise every signal takes the
/// immediate path: the registered temporaries are removed, the signal's default action is
/// restored and the signal raised again, so the exit status names it.
void SetGraceful(bool Graceful);

/// The number of the signal recorded while graceful, 0 when none came.
int PendingSignal();

/// Marks a thread's making of a temporary and its registration as one step, for a signal that
/// lands on another thread meanwhile: the handler waits (a bounded while) until the file is
/// registered, and once a handler has begun to clean up, a new making never starts (the thread
/// waits for the process to end). Hold the thread's own SIGINT, SIGTERM and SIGHUP back while it
/// lives, so the handler cannot run on the thread it waits for.
class TMakingTemporary {
public:
    TMakingTemporary();
    ~TMakingTemporary();
    TMakingTemporary(const TMakingTemporary&) = delete;
    TMakingTemporary& operator=(const TMakingTemporary&) = delete;
};

/// Holds a slot of the registry for as long as it lives.
class TRegisteredTemporary {
public:
    explicit TRegisteredTemporary(const char* Path) : FSlot(RegisterTemporary(Path)) {}
    ~TRegisteredTemporary() { UnregisterTemporary(FSlot); }
    TRegisteredTemporary(const TRegisteredTemporary&) = delete;
    TRegisteredTemporary& operator=(const TRegisteredTemporary&) = delete;

private:
    int FSlot;
};
