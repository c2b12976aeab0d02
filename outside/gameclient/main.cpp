// Sample game client (a stand-in for the real game, not shipped). It checks its launch argument
// like the game does, reads the player's choices from "system\launcher.sav", writes what it saw
// to "SELKAClient.record" in the game folder and shows a window until it is closed.
//
// SELKA_CLIENT_AUTOCLOSE_MS=<n> closes the window after n milliseconds (scripted runs).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <string>

namespace {

const char* const kResolutions[] = {"800 x 600",  "1024 x 768",  "1280 x 1024",
                                    "1600 x 900", "1920 x 1080", "2560 x 1440"};

// The game's own reading of the launcher's file: "key = value" lines, ';' comments.
std::map<std::string, std::string> readChoices(bool& crlf)
{
    std::map<std::string, std::string> values;
    QDir folder(".");
    QFile file;
    for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.compare("system", Qt::CaseInsensitive) == 0)
            file.setFileName(entry + "/launcher.sav");
    }
    crlf = false;
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return values;
    const QByteArray content = file.readAll();
    crlf = content.count('\n') > 0 && content.count('\n') == content.count("\r\n");
    for (QByteArray line : content.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        values[line.left(eq).trimmed().toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    return values;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const std::string expected = std::string(" ") + SELKA_LAUNCH_KEY;
    const std::string argument = argc > 1 ? argv[1] : "";
    const bool accepted = argc == 2 && argument == expected;

    bool crlf = false;
    auto choices = readChoices(crlf);
    QFile record("SELKAClient.record");
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray text;
        text += "arguments=" + QByteArray::number(argc - 1) + "\n";
        text += "argument=[" + QByteArray::fromStdString(argument) + "]\n";
        text += QByteArray("accepted=") + (accepted ? "true" : "false") + "\n";
        text += "resolution=" + QByteArray::fromStdString(choices["resolution"]) + "\n";
        text += "windowMode=" + QByteArray::fromStdString(choices["windowMode"]) + "\n";
        text += "imagePath=" + QByteArray::fromStdString(choices["imagePath"]) + "\n";
        text += QByteArray("crlf=") + (crlf ? "true" : "false") + "\n";
        record.write(text);
        record.close();
    }

    QWidget window;
    window.setWindowTitle("Selka Online (sample client)");
    auto* layout = new QVBoxLayout(&window);
    if (accepted) {
        const int index = std::atoi(choices["resolution"].c_str());
        const QString size = index >= 0 && index < 6 ? kResolutions[index] : "unknown";
        layout->addWidget(
            new QLabel(QString("Selka Online is running.\nResolution %1, %2.")
                           .arg(size, choices["windowMode"] == "true" ? "window" : "full screen")));
    } else {
        layout->addWidget(new QLabel("Please start Selka Online from its launcher."));
    }
    window.resize(420, 160);
    window.show();

    const int autoClose = qEnvironmentVariableIntValue("SELKA_CLIENT_AUTOCLOSE_MS");
    if (autoClose > 0)
        QTimer::singleShot(autoClose, &window, &QWidget::close);
    const int code = app.exec();
    return accepted ? code : 1;
}
