// The platform's hooks for tests, which the program itself never calls: the responders that
// answer modal questions, devices a test adds to the MIDI device list, overrides of the paths,
// the dialog functions that act or look as the user would, and the readings only a test makes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/midi.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/surface.h"
#include "platform/window.h"

// ---- Responders: each answers its modal question instead of the user-interface layer; null
// removes it. The product never installs one.
void PromptSetResponder(PromptHandler handler, void* context);
void DialogSetResponder(DialogResponder responder, void* context);
void MenuSetResponder(MenuHandler handler, void* context);
void FileDialogSetResponder(FileDialogHandler handler, void* context);
void ColourDialogSetResponder(ColourDialogHandler handler, void* context);

// ---- Dialogs, as the user acts on them and sees them (platform/dialog.h acts the rest).
// Presses the up arrow steps times (down for negative steps), each press moving the position by
// one, stopping at the ends or wrapping with CONTROL_WRAP, with NOTIFY_EDIT_CHANGE per press that
// changed it. 0 or -1.
int DialogSpin(Window dialog, int32_t id, int32_t steps);
// WM_LBUTTONDBLCLK to the control's procedure, then nothing more. 0 or -1.
int DialogDoubleClick(Window dialog, int32_t id);
int DialogIsItemEnabled(Window dialog, int32_t id); // 1, 0, or -1
int DialogIsItemVisible(Window dialog, int32_t id); // 1, 0, or -1
int ComboCount(Window dialog, int32_t id);
int32_t ControlGetId(Window control);

// ---- MIDI devices a test adds to the end of the list at run time (a capture device or a null
// device): a driver of one device (platform/midi_backend.h), whose operations run on the
// caller's thread.
struct MidiOutDriver;
// Appends the driver's one device and returns its index, or -1 for a driver without a name,
// open, send or close. The driver must outlive its entry.
int MidiOutAddDevice(const MidiOutDriver* driver);
// The added device at index goes away; every port open on it is lost. Returns 0, or -1 when
// index is not an added device.
int MidiOutAddedDeviceLost(int index);
// Removes every added device.
void MidiOutRemoveAddedDevices();
// 1 leaves the built-in synthesizer and the system's ports out of the list, so that the list
// holds only added devices; 0 lists them again.
void MidiOutSetSystemDevicesEnabled(int enabled);
// 1 once the device behind an open port is known to be gone, else 0.
int MidiOutIsLost(MidiOut port);

// ---- Paths, files and the process's own lock.
// Pretend the executable lives at path (null restores the real one).
void PathOverrideExecutable(const char* path);
// PathDirectoryWritable answers writable (0 or 1) for every folder; -1 asks the system again.
// Root may write into any folder, so a test cannot make one unwritable otherwise.
void PathOverrideWritable(int writable);
// The shared folder of temporary files the runtime folder falls back to (null: /tmp again).
void PathOverrideTempFolder(const char* path);
// Drops a lock taken with PathLockInstance (the program keeps it to the end).
void PathUnlockInstance();
// 1 makes replacements use the named file beside the target, as on a file system without
// unnamed files; 0 goes back to the unnamed file where it works.
void FileReplaceForceNamed(int named);
// Reads an integer. Returns def when the file, section or key is missing or the value is not a
// decimal number; a value outside 32 bits is clamped.
int32_t ProfileReadInt(const char* path, const char* section, const char* key, int32_t def);
// The number of sections and the name of the i-th, in file order.
size_t ProfileDocSectionCount(const ProfileDoc* doc);
const char* ProfileDocSectionName(const ProfileDoc* doc, size_t index);

// ---- Time, the timer thread and the trace.
// Microseconds since the start of ClockMilliseconds.
uint64_t ClockMicroseconds();
// Sleeps the calling thread for at least ms milliseconds.
void ClockSleep(uint32_t ms);
// Stops the timer thread and drops every waiting timer. A later TimerStart starts it again.
void TimerShutdown();
// Sends the trace channel's text to sink instead of standard error; null restores it.
typedef void (*TraceSink)(const char* text, void* context);
void TraceSetSink(TraceSink sink, void* context);

// ---- Windows, pictures and the pen.
// 1 when a paint of the window is pending.
int WindowPaintPending(Window window);
// 1 when the point lies in the region, else 0.
int RegionContains(Region region, int32_t x, int32_t y);
// Whether the pen also drives the mouse (PenGetMouseFromPen): 1 by default.
void PenSetMouseFromPen(int on);
