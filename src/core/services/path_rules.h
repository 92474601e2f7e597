#pragma once

#include "host_kind.h"

#include <QString>

namespace ruvanta {

// Path arithmetic on text, by the rules of one host family: on Windows both
// slashes separate and joining uses the backslash.
class PathRules {
public:
    explicit constexpr PathRules(HostKind host = currentHost())
        : m_host(host) {}

    QChar separator() const { return m_host == HostKind::Windows ? u'\\' : u'/'; }
    bool isSeparator(QChar c) const { return c == u'/' || (m_host == HostKind::Windows && c == u'\\'); }
    bool isAbsolute(QStringView path) const;

    // "." for a bare name; the root stays the root.
    QString folderOf(QStringView path) const;
    QString lastComponent(QStringView path) const;
    // From the last dot of the last component, dot included; a leading dot starts none.
    QString extension(QStringView path) const;
    QString nameWithoutExtension(QStringView path) const;
    QString join(QStringView folder, QStringView name) const;

    // A path as the user reads it: with the host's own separator (a file
    // dialog on Windows gives "C:/Videos/a.mkv"). Only for showing: what the
    // tools get stays as it was.
    QString shown(QStringView path) const;
    // A path as the host compares it: on Windows case does not matter and
    // both slashes are one separator, so two spellings of one file are one.
    QString comparable(QStringView path) const;
    // A path on a network share written as such (\\server\share\..., and
    // its long form \\?\UNC\server\share\...): Windows only. A mapped
    // drive letter does not show in the text (see mountRefusal).
    bool isNetworkShare(QStringView path) const;

private:
    qsizetype rootLength(QStringView path) const;
    QStringView withoutTrailingSeparators(QStringView path) const;
    qsizetype lastComponentStart(QStringView trimmed, qsizetype root) const;

    HostKind m_host;
};

} // namespace ruvanta
