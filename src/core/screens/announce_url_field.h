#pragma once


#include <QCoro/QCoroTask>
#include <QLatin1StringView>
#include <QObject>
#include <QString>

namespace ruvanta {

namespace announce {

// The default announce URL carries the tracker passkey: it is kept in the
// credential store under this key, beside the login token, and logout removes it.
inline constexpr QLatin1StringView savedAnnounceUrlKey{"savedAnnounceUrl"};

// What the field holds until a stored default replaces it.
inline constexpr QStringView placeholderUrl =
    u"https://tracker.example.com/announce.php?passkey=12345678901234567890/";

// The URL in an announce URL text file: the whole content as strict UTF-8,
// trimmed, inner line breaks kept. Throws AppError.
QString readUrlFile(const QString& path);

// Writes exactly `url` as UTF-8, no line break, in place of what the file
// held; the path is used as given. Throws AppError.
void writeUrlFile(const QString& path, const QString& url);

} // namespace announce

// The announce URL field that the torrent creator and Auto Batch each own,
// with what both do with it: fill it from the stored default when the page
// opens, load it from a text file (which also makes it the default), save it
// to a text file, and remember it as the default when a run starts.
class AnnounceUrlField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
public:
    explicit AnnounceUrlField(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // Fills the field from the stored default, if one is stored and not
    // empty; an unreadable store leaves the placeholder, silently.
    QCoro::Task<> loadStoredDefault();
    // The load button: a "Text Files" dialog, then the file's URL in the
    // field and as the stored default.
    QCoro::Task<> loadFromFile();
    // The save button: the trimmed URL into a file the user names.
    QCoro::Task<> saveToFile();
    // Stores `url` as the default at the start of a run. A store that fails
    // does not stop the run: a snack bar says the default was not remembered.
    QCoro::Task<> rememberAsDefault(QString url);

    Q_INVOKABLE void load() { loadFromFile(); }
    Q_INVOKABLE void save() { saveToFile(); }

Q_SIGNALS:
    void changed();

private:
    QString m_text;
};

} // namespace ruvanta
