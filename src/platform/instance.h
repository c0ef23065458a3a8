// The one running instance per user and display, and how a later start reaches it: a local
// socket in the user's private runtime folder (PathInstanceSocketFile), through which a second
// start hands over the layout file it was given.
#pragma once

// What the running instance does with a request: path is the absolute layout file a later start
// was given, or empty when it was given none. Returns 0 when the request is done with (taken, or
// declined by the user), 1 when the program cannot take it now (modal work runs): the layer asks
// again a moment later, until it is done with. Runs on the user-interface thread.
typedef int (*InstanceHandler)(const char* path, void* context);

// Listens at socketPath for the requests of later starts. The caller holds the instance lock, so
// a socket file found there is one a crashed instance left, and is removed first. Each request is
// answered at once; then the program's windows come to the front and handler runs. A newer file
// that arrives while one waits replaces it; a request without a file leaves it waiting. Returns 0,
// or -1 when the socket cannot be made (later starts then cannot reach this one).
int InstanceListen(const char* socketPath, InstanceHandler handler, void* context);

// Stops listening and removes the socket; a waiting request is dropped.
void InstanceStopListening();

// Hands path (null or empty: no file, only "come to the front") to the instance listening at
// socketPath, trying for up to timeoutMs milliseconds (an instance that is still starting opens
// its socket a moment after it took the lock). Returns 0 when the running instance answered that
// it has the request, -1 when none answered in time.
int InstanceHand(const char* socketPath, const char* path, int timeoutMs);
