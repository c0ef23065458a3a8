// Program entry: reads the command line, makes sure this is the only instance on the display (a
// second start hands its layout file to the running one), starts the user-interface layer,
// creates the main window and runs the message loop until the program ends.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/app_settings.h"
#include "app/command_line.h"
#include "app/language.h"
#include "app/main_window.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "render/render.h"

#ifndef SORVANE_VERSION
#error "SORVANE_VERSION comes from the project's version in CMake"
#endif

namespace {

const char kAlreadyRunning[] = "Sorvaneは既に起動しています。";

enum { EXIT_USAGE = 2 };

// How long a second start waits for the running instance to take its file: it may be starting
// (its socket opens a moment after its lock) or busy sending a long reset.
const int kHandTimeoutMs = 5000;

int TakeHandedFile(const char* path, void*) {
    return MainWindowTakeFile(path);
}

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help{QStringList{"h", "help"}, "Shows this help and ends."};
    QCommandLineOption version{QStringList{"v", "version"}, "Shows the version and ends."};
    QCommandLineOption verbose{
        "verbose", "Also traces the device probe, the synthesizer and the pen layer to standard "
                   "error (without it only real failures are reported)."};
    // Read by CommandLineMpe and taken out before the parser runs (the parser knows no option
    // with a value that may be left out); listed here for the help.
    QCommandLineOption mpe{"mpe", "Plays with polyphonic expression (MPE) for this run: a MIDI "
                                  "channel per note, on member channels 2 to N+1. --mpe=N sets "
                                  "N (1 to 15); --mpe alone keeps the count of the settings. "
                                  "The settings file keeps its own choice."};
    // Read by CommandLineLanguage and taken out before the parser runs, as --mpe is.
    QCommandLineOption lang{"lang",
                            "Shows the interface in Japanese (ja) or English (en) for "
                            "this run, whatever the settings file or the locale say.",
                            "ja|en"};
    // Read by CommandLineTiming, like --mpe; listed here for the help.
    QCommandLineOption timing{
        "timing", "Where JACK ports put each note for this run: --timing=steady (the default) "
                  "one period late, always the same; --timing=soonest at the next period's "
                  "first frame, from nothing to one period late. The settings file keeps its own "
                  "choice."};

    CommandLine() {
        // -platform and the other one-dash options of the toolkit are words, not bundles of
        // letters: read as letters, "-stylesheet" would ask for the help.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            "Sorvane turns the screen into a MIDI instrument played with a pen tablet or the "
            "mouse.");
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(verbose);
        parser.addOption(mpe);
        parser.addOption(lang);
        parser.addOption(timing);
        parser.addPositionalArgument("layout",
                                     "A layout file (.plt): the start menu opens with it chosen "
                                     "for \"演奏開始\" (Play) or \"鍵盤作成\" (Edit Layout).",
                                     "[layout]");
    }
};

// The arguments without the --mpe options, which the program reads by itself; after "--" every
// argument is a file.
QStringList Arguments(int argc, char** argv) {
    QStringList list;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        if (options && i > 0 && CommandLineMpe(argv[i], nullptr) != MPE_OPTION_NONE) continue;
        if (options && i > 0 && CommandLineLanguage(argv[i], nullptr) != LANGUAGE_OPTION_NONE)
            continue;
        if (options && i > 0 && CommandLineTiming(argv[i], nullptr) != TIMING_OPTION_NONE) continue;
        if (std::strcmp(argv[i], "--") == 0) options = false;
        list << QString::fromLocal8Bit(argv[i]);
    }
    return list;
}

// The value of the last of one kind of option (--mpe, --lang, --timing) into *value, left as it
// is without one: parse reads one argument, giving bad for a malformed one of its kind. 0, or -1
// with "Sorvane: ARGUMENT: problem" and the help's pointer on standard error for a bad one.
int ReadLastOption(int argc, char** argv, int (*parse)(const char*, int32_t*), int bad,
                   int32_t* value, const char* problem) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (parse(argv[i], value) != bad) continue;
        std::fprintf(stderr, "Sorvane: %s: %s\nTry 'sorvane --help'.\n", argv[i], problem);
        return -1;
    }
    return 0;
}

// Before the application object exists the parser does not know the program's name.
void PrintHelp(CommandLine& line, const char* argv0) {
    QString text = line.parser.helpText();
    QString name = argv0 ? QFileInfo(QString::fromLocal8Bit(argv0)).fileName() : QString();
    text.replace("<executable_name>", name.isEmpty() ? QString("sorvane") : name);
    std::fputs(text.toUtf8().constData(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("sorvane");
    QCoreApplication::setApplicationVersion(SORVANE_VERSION);

    // --help and --version need no display, so they are read before the toolkit starts. The
    // toolkit's own options (-platform, -display, ...) are not known here yet: this first pass
    // only looks for those two.
    {
        CommandLine early;
        early.parser.parse(Arguments(argc, argv));
        if (early.parser.isSet(early.help)) {
            PrintHelp(early, argc > 0 ? argv[0] : nullptr);
            return 0;
        }
        if (early.parser.isSet(early.version)) {
            std::printf("Sorvane %s\n", SORVANE_VERSION);
            return 0;
        }
        // --verbose also shows the chatter of the device probe, the synthesizer and the pen
        // layer; without it standard error holds only real failures.
        if (early.parser.isSet(early.verbose)) TraceSetVerbose(1);
    }
    // A bad count is told before the toolkit starts, so it needs no display either.
    int32_t mpeMembers = MPE_MEMBERS_NONE;
    int32_t timing = TIMING_NONE;
    int32_t runLanguage = UI_LANGUAGE_NONE;
    if (ReadLastOption(argc, argv, CommandLineMpe, MPE_OPTION_BAD, &mpeMembers,
                       "the number of MPE member channels must be 1 to 15") != 0 ||
        ReadLastOption(argc, argv, CommandLineTiming, TIMING_OPTION_BAD, &timing,
                       "the timing must be steady or soonest") != 0 ||
        ReadLastOption(argc, argv, CommandLineLanguage, LANGUAGE_OPTION_BAD, &runLanguage,
                       "the language must be ja (Japanese) or en (English)") != 0)
        return EXIT_USAGE;
    // The settings file may choose the language too, when it is read; --lang outranks it.
    AppSettingsSetRunLanguage(runLanguage);
    int32_t language = runLanguage != UI_LANGUAGE_NONE ? runLanguage : LanguageOfThisProcess();

    // A full-screen instrument is one per desktop login: a second start leaves the first alone.
    char lockPath[4096];
    int locked =
        PathInstanceLockFile(lockPath, sizeof lockPath) == 0 ? PathLockInstance(lockPath) : -1;
    if (locked == -1)
        std::fprintf(stderr, "Sorvane: cannot take the instance lock; going on without it\n");

    bool uiUp = PlatformUiInit(&argc, argv) == 0;
    if (uiUp && language != UI_LANGUAGE_NONE && TextSetLanguage(language) != 0)
        std::fprintf(stderr, "Sorvane: the English texts cannot be loaded; showing Japanese\n");
    if (!uiUp) {
        if (locked == 1)
            std::fprintf(stderr, "%s\n",
                         language == UI_LANGUAGE_EN ? "Sorvane is already running."
                                                    : kAlreadyRunning);
        else
            fprintf(stderr,
                    "Sorvane: no display can be opened (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }

    // The toolkit took its own options out of argv: what is left must all be ours.
    CommandLine line;
    if (!line.parser.parse(Arguments(argc, argv))) {
        std::fprintf(stderr, "Sorvane: %s\nTry 'sorvane --help'.\n",
                     line.parser.errorText().toUtf8().constData());
        PlatformUiShutdown();
        return EXIT_USAGE;
    }
    const QStringList files = line.parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr,
                     "Sorvane: only one layout file can be opened\nTry 'sorvane --help'.\n");
        PlatformUiShutdown();
        return EXIT_USAGE;
    }
    QByteArray file;
    if (files.size() == 1) {
        // Made absolute against the folder the program was started in; whether the file can be
        // read is the start menu's and the loader's business, which say so in their own words.
        file = QFileInfo(files.front()).absoluteFilePath().toLocal8Bit();
        if (MainWindowSetStartFile(file.constData()) != 0) {
            std::fprintf(stderr, "Sorvane: the layout file's path is too long: %s\n",
                         file.constData());
            PlatformUiShutdown();
            return EXIT_USAGE;
        }
    }

    char socketPath[4096];
    int haveSocket = PathInstanceSocketFile(socketPath, sizeof socketPath) == 0;
    if (locked == 1) {
        // The running instance comes to the front and takes the file, as if typed into its start
        // menu; this start's work is then done. Without a file, or when it does not answer, this
        // start says that one runs and ends with 1, as it always did.
        int handed = haveSocket ? InstanceHand(socketPath, file.constData(), kHandTimeoutMs) : -1;
        if (handed == 0 && !file.isEmpty()) {
            PlatformUiShutdown();
            return 0;
        }
        PromptShow(nullptr, kAlreadyRunning, "Sorvane", PROMPT_OK, PROMPT_ICON_WARNING, 0);
        PlatformUiShutdown();
        return 1;
    }
    // Later starts hand their files over here. Without the lock (it could not be taken) there is
    // no telling whether another instance owns the socket: leave it alone.
    if (locked == 0 && haveSocket) InstanceListen(socketPath, TakeHandedFile, nullptr);

    MainWindowSetStartMpe(mpeMembers);
    MainWindowSetStartTiming(timing);

    // Termination requests end the program as the quit does, without questions.
    PlatformUiSetTerminate(MainWindowTerminate);
    // The icon and the title picture are drawn by code; the layer finds them by number.
    RenderRegisterPictures();
    int exitCode = MainWindowRun();
    InstanceStopListening();
    PlatformUiShutdown();
    return exitCode;
}
