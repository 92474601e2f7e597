/*
 * Splits, joins and compares paths purely as text, without asking the file system. rootLength
 * measures the prefix that must never be cut. The splitting methods first strip trailing
 * separators, then scan backwards for the last component and stop at that root. Only the host kind
 * given at construction changes the rules.
 */
#include "path_rules.h"

namespace ruvanta {

qsizetype PathRules::rootLength(QStringView path) const {
    if (path.isEmpty())
        return 0;
    if (m_host == HostKind::Posix)
        return path[0] == u'/' ? 1 : 0;
    // UNC share: \\server\share\ ...
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // Each pass skips one part and the separator after it: for "\\server\share\a" i goes from
        // 2 to 9, then to 15, so the root is "\\server\share\".
        qsizetype i = 2;
        for (int parts = 0; parts < 2 && i < path.size(); ++parts) {
            while (i < path.size() && !isSeparator(path[i]))
                ++i;
            if (i < path.size())
                ++i;
        }
        return i;
    }
    if (isSeparator(path[0]))
        return 1;
    // "C:\a" has a root of 3, while "C:a" has a root of 2.
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter())
        return (path.size() >= 3 && isSeparator(path[2])) ? 3 : 2;
    return 0;
}

bool PathRules::isAbsolute(QStringView path) const {
    const qsizetype root = rootLength(path);
    // A bare "\\" also has a root of 2; the colon test tells it from a drive.
    if (m_host == HostKind::Windows && root == 2 && path[1] == u':')
        return false; // "C:name" is relative to the drive's current folder
    return root > 0;
}

QStringView PathRules::withoutTrailingSeparators(QStringView path) const {
    const qsizetype root = rootLength(path);
    qsizetype end = path.size();
    while (end > root && isSeparator(path[end - 1]))
        --end;
    return path.first(end);
}

qsizetype PathRules::lastComponentStart(QStringView trimmed, qsizetype root) const {
    qsizetype i = trimmed.size();
    while (i > root && !isSeparator(trimmed[i - 1]))
        --i;
    return i;
}

QString PathRules::folderOf(QStringView path) const {
    const QStringView trimmed = withoutTrailingSeparators(path);
    const qsizetype root = rootLength(trimmed);
    qsizetype i = lastComponentStart(trimmed, root);
    // With nothing before the last component, "/a" gives "/" and "a" gives ".".
    if (i == root)
        return root > 0 ? trimmed.first(root).toString() : QStringLiteral(".");
    // drop the separator run before the last component
    while (i > root && isSeparator(trimmed[i - 1]))
        --i;
    return trimmed.first(i).toString();
}

QString PathRules::lastComponent(QStringView path) const {
    const QStringView trimmed = withoutTrailingSeparators(path);
    const qsizetype root = rootLength(trimmed);
    const qsizetype i = lastComponentStart(trimmed, root);
    if (i == root && i == trimmed.size())
        return trimmed.toString(); // the root itself
    return trimmed.sliced(i).toString();
}

QString PathRules::extension(QStringView path) const {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.sliced(dot) : QString();
}

// Uses the same dot test as extension, so the two results put together give lastComponent again:
// "a.tar.gz" splits into "a.tar" and ".gz".
QString PathRules::nameWithoutExtension(QStringView path) const {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.first(dot) : name;
}

// An absolute name replaces the folder altogether, and a folder that already ends in a separator,
// such as "/", gets no second one.
QString PathRules::join(QStringView folder, QStringView name) const {
    if (folder.isEmpty() || isAbsolute(name))
        return name.toString();
    if (name.isEmpty())
        return folder.toString();
    if (isSeparator(folder.back()))
        return folder.toString() + name.toString();
    return folder.toString() + separator() + name.toString();
}

QString PathRules::shown(QStringView path) const {
    QString text = path.toString();
    if (m_host == HostKind::Windows)
        text.replace(u'/', u'\\');
    return text;
}

// The result is a key for comparing: "C:/A" and "c:\a" both become "c:\a". On Posix the text is
// left as it is, so case counts.
QString PathRules::comparable(QStringView path) const {
    if (m_host == HostKind::Posix)
        return path.toString();
    return shown(path).toCaseFolded();
}

bool PathRules::isNetworkShare(QStringView path) const {
    // At least three characters are needed because path[2] is read next; likewise the later size
    // test of 8 comes before the slice and path[7].
    if (m_host == HostKind::Posix || path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]))
        return false;
    // \\?\ and \\.\ name a path as the system takes it; only \\?\UNC\ is a share.
    if ((path[2] == u'?' || path[2] == u'.') && (path.size() == 3 || isSeparator(path[3])))
        return path.size() >= 8 && path.sliced(4, 3).compare(u"UNC", Qt::CaseInsensitive) == 0 &&
               isSeparator(path[7]);
    // A third separator in a row leaves no server name, so it is no share.
    return !isSeparator(path[2]);
}

} // namespace ruvanta
