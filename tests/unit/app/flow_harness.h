// A headless run of the whole program for flow tests: the main window as a window of the
// platform's headless layer, a capture MIDI device as the only output device, and responders
// that answer the message boxes, dialogs, popup menus and file dialogs from scripts while
// recording what was asked.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "support/test_support.h"

struct MenuItemSnapshot {
    int32_t id;
    std::string text;
    uint32_t state;
};
struct MenuSnapshot {
    Menu handle; // the menu that was tracked
    std::vector<MenuItemSnapshot> items;
    // The item of that id, or null.
    const MenuItemSnapshot* Find(int32_t id) const;
};
struct FileDialogAsked {
    int kind;
    std::string title;
    std::string filterDescription;
    std::string filterPattern;
    std::string defaultExtension;
    int32_t mode;      // MainWindowMode() while the dialog was open
    int32_t keyboards; // keyboards in the table then
};

// One step of acting as the user in a dialog: gets the dialog and its template id.
typedef std::function<void(Window dialog, int32_t templateId)> DialogStep;

class FlowHarness {
  public:
    FlowHarness();
    ~FlowHarness();

    // Creates the main window (the start-up sequence runs on the next Pump).
    Window Start();
    // Delivers posted messages and pending paints until none is left (bounded).
    void Pump();
    // Mouse and keys as the user makes them, each followed by Pump.
    void LeftDown(int32_t x, int32_t y);
    void LeftUp(int32_t x, int32_t y);
    void MoveHeld(int32_t x, int32_t y);
    void RightClick(int32_t x, int32_t y);
    void Key(uint32_t key);

    // The per-user settings file: XDG_CONFIG_HOME points into dir while the harness lives.
    std::string SettingsPath() const { return dir.file("config/sorvane/Sorvane.ini"); }

    TempDir dir;
    Window window = nullptr;
    int captureDevice = -1;

    // Message boxes: answered from promptAnswers in order; when it is empty, Yes for a question
    // and OK otherwise.
    std::deque<int> promptAnswers;
    std::vector<AskedPrompt> prompts;
    // Dialogs: each call of the responder runs the next step; with none left the dialog ends
    // (as a failed dialog). dialogsShown lists the template ids in the order they opened.
    std::deque<DialogStep> dialogSteps;
    std::vector<int32_t> dialogsShown;
    // Popup menus: each tracking snapshots the menu and answers the next choice (0 = none).
    std::deque<int32_t> menuChoices;
    std::vector<MenuSnapshot> menus;
    // File dialogs: each answers the next path; "" cancels; none left cancels.
    std::deque<std::string> filePaths;
    std::vector<FileDialogAsked> fileDialogs;

  private:
    static int AnswerPrompt(const PromptRequest* request, void* context);
    static int AnswerDialog(Window dialog, int32_t templateId, int call, void* context);
    static int32_t AnswerMenu(const struct MenuTrackRequest* request, void* context);
    static int AnswerFile(const struct FileDialogRequest* request, char* path, size_t size,
                          void* context);
};

// Steps of the start menu and the sound-source dialog.
DialogStep ChoosePlayMode(int32_t position);
DialogStep Click(int32_t controlId);
DialogStep TypePath(const std::string& path);

// Note-on and note-off events seen by the capture device, as "on 60" / "off 60".
std::vector<std::string> NoteEvents();
