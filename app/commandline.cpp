/*
 * Turns the command line into a CommandLine, and writes the help and the folder error texts. One
 * table-driven parser, built on first use, serves both parseCommandLine and helpText. Parsing
 * comes first and either sets an exit code or fills in the request, the help flags and the folder
 * options; the help is composed later, because it names the folders chosen from those options. The
 * two path options are read a second time from argv, since the parser sees decoded text and not
 * the original bytes.
 */
#include "app/commandline.h"

#include "app/termrequest.h"
#include "store/cp932.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ostrel::app {

namespace {

// The options every Qt program takes, which QApplication reads (and removes) itself: accepted here too,
// hidden from --help and listed by --help-all. Qt writes them with one dash, and takes two as well.
struct QtOption
{
    const char *name;
    const char *value; // empty for a switch
    const char *help;
};
constexpr QtOption QtOptions[] = {
    { "platform", "name[:options]", "The window-system plugin: xcb, wayland, offscreen, ..." },
    { "platformpluginpath", "path", "A folder to look for window-system plugins in." },
    { "platformtheme", "theme", "The platform theme plugin." },
    { "plugin", "plugin", "An additional plugin to load (input devices and the like)." },
    { "display", "hostname:screen", "The X display (X11)." },
    { "geometry", "geometry", "The window's place and size (X11), as -qwindowgeometry." },
    { "qwindowgeometry", "geometry", "The window's place and size, e.g. 957x664+100+50." },
    { "qwindowicon", "icon", "The window's icon." },
    { "qwindowtitle", "title", "The window's title." },
    { "session", "session", "Restore the session of this name." },
    { "style", "style", "The widget style: Fusion, Windows, ..." },
    { "stylesheet", "file", "A Qt style sheet to apply." },
    { "reverse", "", "Lay the window out right to left (for testing)." },
    { "widgetcount", "", "Print the number of widgets left at the end (for debugging)." },
    { "nograb", "", "Never grab the mouse or the keyboard (X11, for debugging)." },
    { "dograb", "", "Grab them even when running in a debugger (X11)." },
    { "qmljsdebugger", "port", "Start the QML debugger on a port (-qmljsdebugger=port:1234)." },
};

// Qt's help says "Usage: <executable_name>" while no QCoreApplication exists, as here.
std::string withProgramName(QString text)
{
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("ostrel"));
    return text.toStdString();
}

// One parser for the whole process, which also keeps the result of the last parse. Its positional
// arguments and isSet answers are meaningful once parse has run, while its help text needs only
// the options registered here.
QCommandLineParser &parser()
{
    // The option table is needed both to parse and to print the help, after the folders are known.
    static QCommandLineParser p;
    // The initializer of a static runs once, so later calls find the options already registered;
    // adding the same name again would be refused by Qt with a warning.
    static const bool made = [] {
        p.setApplicationDescription(QStringLiteral("Ostrel: a dictionary of medical terms (Japanese)."));
        // One dash or two, as Qt's own options are written with one.
        p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // Registers --help-all besides --help; parseCommandLine asks for both by name.
        p.addHelpOption();
        p.addVersionOption();
        p.addOption({ QStringLiteral("folder"),
            QStringLiteral("Read the dictionary folders (dic, dic_ext, auto_link, manual_link) from DIR."),
            QStringLiteral("DIR") });
        p.addOption({ QStringLiteral("settings"),
            QStringLiteral("Keep the settings and links in FILE instead of ost.ini."),
            QStringLiteral("FILE") });
        p.addOption({ QStringLiteral("selection"),
            QStringLiteral("Look up the text selected in another program (else the clipboard's).") });
        p.addPositionalArgument(QStringLiteral("TEXT"),
            QStringLiteral("Look TEXT up (its first line). A running Ostrel comes forward and shows it."),
            QStringLiteral("[TEXT]"));
        for (const QtOption &qt : QtOptions) {
            QCommandLineOption option(QString::fromLatin1(qt.name), QString::fromUtf8(qt.help));
            // A value name makes the parser take the next word as the option's value. In "-style
            // Fusion heart" that leaves only "heart" as TEXT; without it "Fusion" would be looked
            // up too.
            if (*qt.value)
                option.setValueName(QString::fromLatin1(qt.value));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            p.addOption(option);
        }
        return true;
    }();
    (void)made;
    return p;
}

// Lists the options by hand, as the hidden flag keeps them out of the parser's own help text.
std::string qtOptionsHelp()
{
    std::string text = "\nQt's options, which every Qt program takes:\n";
    for (const QtOption &qt : QtOptions) {
        std::string option = std::string("  -") + qt.name;
        if (*qt.value)
            option += std::string(" <") + qt.value + ">";
        // Pads the left column to 34 characters: "  -reverse" has 10 and gets 24 spaces. An entry
        // longer than 32 would still keep two spaces before its description.
        option.resize(std::max<std::size_t>(option.size() + 2, 34), ' ');
        text += option + qt.help + "\n";
    }
    return text;
}

} // namespace

// Scans argv itself instead of asking the parser, so the value is never decoded. Each match
// overwrites the one before: "--folder a --folder=b" gives "b".
std::optional<std::string> rawOptionValue(int argc, char **argv, const std::string &name)
{
    std::optional<std::string> value;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--")
            break;
        // "-name" counts as "--name", as the parser reads it.
        if (argument.starts_with("--"))
            argument.remove_prefix(1);
        // This matches a prefix only, and the rest decides: for "folder", the argument "--folders"
        // leaves "s", which is neither empty nor starts with "=", so the value stays as it was.
        if (!argument.starts_with("-") || argument.substr(1, name.size()) != name)
            continue;
        const std::string_view rest = argument.substr(1 + name.size());
        // The next argument is taken whatever it looks like, even "--", and is stepped over so
        // that it isn't read as an option itself. "--folder=" gives an empty string, which differs
        // from no value.
        if (rest.empty() && i + 1 < argc)
            value = argv[++i];
        else if (rest.starts_with("="))
            value = std::string(rest.substr(1));
    }
    return value;
}

CommandLine parseCommandLine(int argc, char **argv)
{
    CommandLine line;
    QCommandLineParser &options = parser();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    // parse only reports, where process would print and exit by itself and would need an
    // application object. The program's own name must stay first in the list, as the parser skips
    // that entry.
    if (!options.parse(arguments)) {
        std::fprintf(stderr, "ostrel: %s\n", qPrintable(options.errorText()));
        line.exitCode = 2;
        return line;
    }
    const QStringList words = options.positionalArguments();
    // Checked before --version, so the forbidden combination ends with code 2 even when the
    // version is asked for as well.
    if (!words.isEmpty() && options.isSet(QStringLiteral("selection"))) {
        std::fputs("ostrel: --selection takes no TEXT\n", stderr);
        line.exitCode = 2;
        return line;
    }
    if (options.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(QCoreApplication::applicationVersion()));
        line.exitCode = 0;
        return line;
    }
    // Help sets no exit code: the caller must first choose the folders that helpText prints.
    // --help-all sets both flags, and --version given together with either has already returned.
    line.help = options.isSet(QStringLiteral("help")) || options.isSet(QStringLiteral("help-all"));
    line.qtOptionsHelp = options.isSet(QStringLiteral("help-all"));
    if (options.isSet(QStringLiteral("selection"))) {
        line.request.kind = platform::InstanceRequest::Kind::Selection;
    } else if (!words.isEmpty()) {
        line.request.kind = platform::InstanceRequest::Kind::Term;
        // Only the first line counts, so only that much goes to a running copy.
        line.request.text = requestedTermUtf8(words.join(u' ').toStdString());
    }
    // The parser tells whether the option was given, and the raw scan supplies its bytes; decoding
    // a name that doesn't fit the locale's encoding would change it.
    if (options.isSet(QStringLiteral("folder")))
        line.folders.folder = rawOptionValue(argc, argv, "folder");
    if (options.isSet(QStringLiteral("settings")))
        line.folders.settings = rawOptionValue(argc, argv, "settings");
    return line;
}

std::string helpText(const RunFolders &folders, bool withQtOptions)
{
    std::string text = withProgramName(parser().helpText());
    if (withQtOptions)
        text += qtOptionsHelp();
    text += "\nWith a dic folder beside the program, Ostrel reads the folders beside itself and keeps "
            "ost.ini\n"
            "in the folder it is started from. Installed, it reads $XDG_DATA_HOME/ostrel "
            "(~/.local/share/ostrel,\n"
            "made with the sample on the first start) and keeps ost.ini in $XDG_CONFIG_HOME/ostrel\n"
            "(~/.config/ostrel).\n\n"
            "When the settings file cannot be written, Ostrel asks at exit whether to save the settings and\n"
            "links in another file; --settings FILE starts it on that file.\n\nThis run would use:\n"
            "  dictionary folders: ";
    // The paths are appended as they are, after the Qt text has been converted, so they don't pass
    // through QString.
    text += folders.programFolder;
    text += "\n  settings file:      ";
    text += folders.settingsFile;
    text += '\n';
    return text;
}

std::string folderProblemText932(const FolderProblem &problem)
{
    using Kind = FolderProblem::Kind;
    // Every piece must be CP932 before it is joined, as a mixed string could not be decoded later.
    // The path has its own conversion because a file name need not be valid UTF-8.
    const std::string folder
        = cp932::fromUtf8("フォルダ「") + cp932::nameToStoreText(problem.path) + cp932::fromUtf8("」");
    switch (problem.kind) {
    case Kind::NoSuchFolder:
        return folder + cp932::fromUtf8("がありません。");
    case Kind::NoDictionary:
        return folder + cp932::fromUtf8("に dic フォルダがないため、辞書を読み込めません。");
    case Kind::CannotMake:
        return folder + cp932::fromUtf8("を作成できません（") + cp932::fromUtf8(problem.reason)
            + cp932::fromUtf8("）。");
    case Kind::SampleNotCopied:
        return folder + cp932::fromUtf8("にサンプル辞書をコピーできません（")
            + cp932::fromUtf8(problem.reason) + cp932::fromUtf8("）。");
    }
    // Reached for a kind outside the cases above; the message is then the quoted folder alone.
    return folder;
}

} // namespace ostrel::app
