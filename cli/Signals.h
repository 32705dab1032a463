// SIGINT, SIGTERM and SIGHUP: temporaries removed and the default action taken, or, in a sweep,
// the first signal only noted so that the runs under way can finish.
#pragma once

/// Installs the handler for SIGINT, SIGTERM and SIGHUP.
void InstallSignalHandlers();

/// Names a temporary file for the handler to remove when a signal ends the process (at most a
/// fixed number at a time; false when there is no room left).
bool RegisterTemporary(const char* Path);
/// Forgets a temporary named by RegisterTemporary (the same pointer).
void UnregisterTemporary(const char* Path);

/// Graceful: the first signal is only recorded (PendingSignal), a second one ends the process.
void SetGraceful(bool Graceful);

/// The number of the signal recorded while graceful, 0 when none.
int PendingSignal();
