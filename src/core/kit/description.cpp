/*
 * Turns the facts probed from a video into the text of a BBCode description. descriptionFields
 * formats each fact with the small text functions and makes the values harmless as markup;
 * fillTemplate then puts them into a template, either the default one or another with the same
 * field names. The formatters return an empty string for what they cannot tell, and their callers
 * leave that part out or write "-" for it.
 */
#include "description.h"

#include <cmath>

namespace ruvanta::kit {

using namespace Qt::StringLiterals;

namespace {

const QString unknown = u"-"_s;

// The names people know codecs by; the rest in capitals ("vp9" -> "VP9").
QString codecName(const QString& codec) {
    // Keys are matched exactly, in lower case; a codec missing here falls through to its name in
    // capitals.
    static const QHash<QString, QString> names{
        {u"h264"_s, u"H.264"_s},    {u"hevc"_s, u"H.265 (HEVC)"_s}, {u"mpeg2video"_s, u"MPEG-2"_s},
        {u"mpeg4"_s, u"MPEG-4"_s},  {u"ac3"_s, u"AC-3"_s},          {u"eac3"_s, u"E-AC-3"_s},
        {u"truehd"_s, u"TrueHD"_s}, {u"opus"_s, u"Opus"_s},         {u"vorbis"_s, u"Vorbis"_s},
        {u"mp3"_s, u"MP3"_s},       {u"dts"_s, u"DTS"_s},           {u"flac"_s, u"FLAC"_s},
    };
    // The sample formats share one name: pcm_s16le and pcm_s24le both read "PCM".
    if (codec.startsWith(u"pcm_"))
        return u"PCM"_s;
    return names.value(codec, codec.toUpper());
}

QString resolutionText(const ffmpegTool::SourceStream& stream) {
    // Empty lets videoText drop the part and descriptionFields write "-" instead of "0x0".
    if (stream.width <= 0 || stream.height <= 0)
        return {};
    return QString::number(stream.width) + u'x' + QString::number(stream.height);
}

} // namespace

// The names in braces must match the keys descriptionFields sets: fillTemplate leaves an unmatched
// one in the text, braces and all.
QString defaultDescriptionTemplate() {
    return u"[center][size=5][b]{title}[/b][/size][/center]\n"
           u"\n"
           u"[b]ข้อมูลไฟล์[/b]\n"
           u"ความยาว: {duration}\n"
           u"ความละเอียด: {resolution}\n"
           u"ขนาดไฟล์: {size}\n"
           u"วิดีโอ: {video}\n"
           u"เสียง:\n"
           u"{audio}\n"
           u"\n"
           u"[b]ภาพตัวอย่าง[/b]\n"
           u"[center]\n"
           u"{screens}\n"
           u"[/center]\n"
           u"\n"
           u"[b]MediaInfo[/b]\n"
           u"[code]{mediainfo}[/code]\n"_s;
}

// `at` marks the first character not yet copied. Values go straight to the output, which is never
// searched, so a title holding "{size}" stays as it is. With the title X, "{a{title}" gives "{aX":
// the first brace is copied alone, and the scan finds the second one.
QString fillTemplate(QStringView text, const QHash<QString, QString>& fields) {
    QString filled;
    filled.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'{', at);
        if (open < 0)
            break;
        qsizetype end = open + 1;
        // Field names consist of a to z and "_" only; a key with a digit or a capital would never
        // be found.
        while (end < text.size() && ((text[end] >= u'a' && text[end] <= u'z') || text[end] == u'_'))
            ++end;
        const QString name = text.sliced(open + 1, end - open - 1).toString();
        const auto field = fields.constFind(name);
        // The bounds test comes first because a template may end inside a name, as in "{title".
        if (end < text.size() && text[end] == u'}' && field != fields.cend()) {
            filled += text.sliced(at, open - at);
            filled += *field;
            at = end + 1;
        } else {
            // Not a field: the brace stays and the scan goes on after it.
            filled += text.sliced(at, open + 1 - at);
            at = open + 1;
        }
    }
    filled += text.sliced(at);
    return filled;
}

QString bbcodeText(QStringView value) {
    // Every BBCode reader trackers use (phpBB, vBulletin, XenForo, Gazelle,
    // UNIT3D) wants the tag's name right after "[". An invisible character
    // between them breaks the tag; one that is no white space survives any
    // trimming, and one that is no markup character survives HTML escaping.
    QString text;
    // Exact size: one extra character for each "[", so "[b]" takes four.
    text.reserve(value.size() + value.count(u'['));
    for (const QChar c : value) {
        text += c;
        if (c == u'[')
            text += QChar(0x200B);
    }
    return text;
}

QString durationText(double seconds) {
    // Rounding comes before the split, so it carries over: 59.6 seconds become 60 and read
    // "0:01:00", never "0:00:60". Negative input counts as 0.
    const qint64 whole = std::llround(std::max(0.0, seconds));
    return u"%1:%2:%3"_s.arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QChar(u'0'))
        .arg(whole % 60, 2, 10, QChar(u'0'));
}

QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + u" B"_s;
    static const QStringList units{u"KiB"_s, u"MiB"_s, u"GiB"_s, u"TiB"_s, u"PiB"_s};
    double value = double(bytes);
    // -1 stands for plain bytes. At least 1024 bytes are left here, so the loop runs at least once
    // and `unit` is a valid index afterwards. 1048575 bytes are 1023.999 KiB, which rounds to
    // 1024.00, so a second division gives "1.00 MiB". Past the last unit the number just grows.
    qsizetype unit = -1;
    // 1023.999 KiB would round up to "1024.00 KiB": it reads as the next unit.
    while (unit + 1 < units.size() && std::round(value * 100) >= 1024 * 100) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 2) + u' ' + units[unit];
}

QString frameRateText(QStringView rate) {
    const qsizetype slash = rate.indexOf(u'/');
    bool numberOk = false;
    // True from the start, for a rate without a slash: "25" is read as 25 over 1.
    bool denominatorOk = true;
    const double number = (slash < 0 ? rate : rate.first(slash)).toDouble(&numberOk);
    const double denominator = slash < 0 ? 1.0 : rate.sliced(slash + 1).toDouble(&denominatorOk);
    // Also keeps the division below from a zero denominator: "0/0" gives an empty text.
    if (!numberOk || !denominatorOk || number <= 0 || denominator <= 0)
        return {};
    // Zeros go first, then the point they leave: "30.000" becomes "30." and then "30". The point
    // stops the loop, so the zero of 30 itself survives.
    QString text = QString::number(number / denominator, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString videoText(const ffmpegTool::SourceStream& stream) {
    QStringList parts{codecName(stream.codec)};
    const QString size = resolutionText(stream);
    if (!size.isEmpty())
        parts << size;
    const QString rate = frameRateText(stream.frameRate);
    if (!rate.isEmpty())
        parts << rate + u" fps"_s;
    return parts.join(u", "_s);
}

QString audioText(const ffmpegTool::SourceStream& stream) {
    QStringList parts{codecName(stream.codec)};
    // Without a channel count the layout is left out too.
    if (stream.channels > 0) {
        // "5.1(side)" says where the speakers stand; the count is what people look for.
        QString layout = stream.channelLayout;
        // Six channels laid out as "5.1(side)" read "6 ch (5.1)". An empty layout leaves just the
        // count, with no brackets.
        if (const qsizetype detail = layout.indexOf(u'('); detail >= 0)
            layout.truncate(detail);
        parts << QString::number(stream.channels) + u" ch"_s +
                     (layout.isEmpty() ? u""_s : u" ("_s + layout + u')');
    }
    if (!stream.language.isEmpty())
        parts << stream.language;
    return parts.join(u", "_s);
}

std::optional<ffmpegTool::SourceStream> mainPicture(const QList<ffmpegTool::SourceStream>& streams) {
    // A cover is listed as a video stream too, and may come before the real picture.
    for (const ffmpegTool::SourceStream& stream : streams)
        if (stream.type == u"video" && !stream.attachedPicture)
            return stream;
    return std::nullopt;
}

QHash<QString, QString> descriptionFields(const DescriptionFacts& facts) {
    const std::optional<ffmpegTool::SourceStream> picture = mainPicture(facts.media.streams);
    QStringList audio;
    for (const ffmpegTool::SourceStream& stream : facts.media.streams)
        if (stream.type == u"audio")
            audio << audioText(stream);
    // Empty in two cases, no picture or a picture without a size; both read "-".
    const QString resolution = picture ? resolutionText(*picture) : QString();
    // Values are still raw here; the loop below escapes them all in one place, so a field added to
    // this list is covered as well. An empty report stays empty rather than "-".
    QHash<QString, QString> fields{
        {u"title"_s, facts.title},
        {u"duration"_s, facts.media.duration ? durationText(*facts.media.duration) : unknown},
        {u"resolution"_s, resolution.isEmpty() ? unknown : resolution},
        {u"size"_s, facts.media.size ? sizeText(*facts.media.size) : unknown},
        {u"video"_s, picture ? videoText(*picture) : unknown},
        {u"audio"_s, audio.isEmpty() ? unknown : audio.join(u'\n')},
        {u"mediainfo"_s, facts.mediaInfo.trimmed()},
    };
    // The file's name and tags reach the text through any field.
    for (QString& value : fields)
        value = bbcodeText(value);
    // The only markup a field holds: the tags around each still's name.
    QStringList screens;
    for (const QString& name : facts.screenNames)
        screens << u"[img]"_s + bbcodeText(name) + u"[/img]"_s;
    // Must come after the escaping loop, which would otherwise break the [img] tags. Without
    // stills the field is empty, not "-", but it is still set, so {screens} disappears from the
    // text.
    fields.insert(u"screens"_s, screens.join(u'\n'));
    return fields;
}

} // namespace ruvanta::kit
