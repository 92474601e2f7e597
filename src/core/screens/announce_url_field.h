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
// held; the path is used as given. Throws AppError (see saveReplacing()).
QCoro::Task<> writeUrlFile(QString path, QString url);

// What the field shows of `url` while the passkey is hidden: the scheme and
// the host stay, every character of what follows the host (path, query: where
// trackers put the passkey) and of a "user:password@" becomes "•". One
// character for one, so that a place in the shown text is the same place in
// the URL.
QString maskedUrl(const QString& url);

// `url` once the user has edited `shown` (what the field showed of it: the
// URL itself or its masked form) into `edited`, with the cursor left at
// `cursor`, as typing, pasting and deleting leave it: the text after the
// cursor is what stood at the end of `shown`. What the edit left alone keeps
// the URL's own characters; what was typed comes in as typed.
QString editedUrl(const QString& url, const QString& shown, const QString& edited, int cursor);

} // namespace announce

// The announce URL field that the torrent creator and Auto Batch each own,
// with what both do with it: fill it from the stored default when the page
// opens, load it from a text file (which also makes it the default), save it
// to a text file, and remember it as the default when a run starts.
class AnnounceUrlField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // The passkey shows only once the user asks, as a password field does:
    // the field holds shownText, and editShown() turns an edit of it into text.
    Q_PROPERTY(bool revealed READ revealed WRITE setRevealed NOTIFY changed)
    Q_PROPERTY(QString shownText READ shownText NOTIFY changed)
public:
    explicit AnnounceUrlField(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool revealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    QString shownText() const { return m_revealed ? m_text : announce::maskedUrl(m_text); }
    // The user edited the shown text into `edited`, the cursor then at `cursor`.
    Q_INVOKABLE void editShown(const QString& edited, int cursor);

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
    bool m_revealed = false;
};

} // namespace ruvanta
