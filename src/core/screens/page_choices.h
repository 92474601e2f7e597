#pragma once

#include "tools/piece_size.h"

#include <QString>
#include <QStringList>

// What the tool pages keep for the next visit, and the torrent pages' piece-length choice.
namespace ruvanta::pageChoices {

// The piece-length choice that follows the payload's size.
inline constexpr QStringView autoPieceSize = pieceSize::autoValue;

// The source tag last used on either torrent page; not a secret.
QString savedSource();
// Keeps the source for the next torrent. Here, as for every choice kept, a
// store that fails is told, not thrown: the run goes on.
void rememberSource(const QString& source);

// Whether Auto Batch picks its piece length from each video's size.
bool batchPieceSizeIsAuto();
void rememberBatchPieceSizeIsAuto(bool isAuto);

// Whether Auto Batch hands each video's torrent to the torrent client; off at first.
bool batchHandsOver();
void rememberBatchHandsOver(bool on);

// The exponent a choice ("auto" or "18".."24") gives for a payload of `bytes`.
QString exponentFor(const QString& choice, qint64 bytes);

// The description template the user last ran a kit with, on any page; the shipped one before.
QString savedKitTemplate();
// Keeps `text` for the next kit; an unchanged default is not stored, so a
// later version's default reaches the user.
void rememberKitTemplate(const QString& text);

} // namespace ruvanta::pageChoices
