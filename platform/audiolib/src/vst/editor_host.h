// Aims: plugin editors embedded as child windows of an X11 window. One editor thread of the
// library sends every editor opcode (open, close, get-rect, idle), so a plugin's editor always
// sees the same thread, and drives effEditIdle about 30 times a second while any editor is
// open. No editor opcode is sent unless an X server answers on the library's own connection
// (DISPLAY unset, or set with no server behind it, fails cleanly). A non-fatal X error handler
// is installed with that connection, so a bad window id cannot end the program.
#pragma once

#include "vst/plugin.h"

namespace audiolib::vst::editor {

// Error codes of embed(): no editor, no X server, a parent that is no window.
constexpr int kErrorNoEditor = BASS_ERROR_NOTAVAIL;
constexpr int kErrorNoDisplay = BASS_ERROR_DRIVER;
constexpr int kErrorBadParent = BASS_ERROR_HANDLE;

// Whether an X server answers the library's connection (opened on first use, and retried on
// later calls while it fails).
bool displayAnswers();
// Opens the plugin's editor inside the X window `parent` (detaching it from any previous
// parent first). False with *error set on failure.
bool embed(Plugin &plugin, unsigned long parent, int *error);
// Closes the plugin's editor if it is open. Safe to call for a plugin without one.
void detach(Plugin &plugin);
// Asks the plugin for its editor rectangle (when an X server answers) into editorWidth/Height.
void queryRect(Plugin &plugin);
// audioMasterSizeWindow: the editor asks for a new size (any thread, real-time safe).
void resized(Plugin &plugin, int width, int height);

} // namespace audiolib::vst::editor
