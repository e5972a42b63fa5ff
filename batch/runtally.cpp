/*
 * Sorts edit results into counts, one fate for each result, and turns those counts into the
 * closing line, the stopped line and the exit status. The texts and the status only read the
 * counts, so they hold for the songs added so far and belong after the last add. The tallies kept
 * beside the counts show only in the import's closing line and do not touch the exit status.
 */
#include "runtally.h"

#include "counted.h"

#include <QStringList>

RunTally::Fate RunTally::FateOf(const EditResult& r, bool insert)
{
    // Refusal is tested first, so a refused result goes to Refused whatever its other fields say.
    if (r.refused())
        return Fate::Refused;
    // A song that lost its old picture events but got none is counted for want of its picture.
    if (insert && !r.notInserted.isEmpty())
        return Fate::LeftInSong;
    return r.unchanged ? Fate::HeldAlready : Fate::Written;
}

int RunTally::songs() const
{
    int all = 0;
    for (const int n : counts)
        all += n;
    return all;
}

QString RunTally::closingLine(bool dryRun, bool withDefault, Words words) const
{
    const int held = count(Fate::HeldAlready);
    const QString written = dryRun ? QStringLiteral("%1 would be written").arg(count(Fate::Written))
                                   : QStringLiteral("%1 written").arg(count(Fate::Written));
    // This wording returns early: LeftInSong, withDefault and the tallies beside the counts have
    // no place in it.
    if (words == Words::Relink) {
        const int none = count(Fate::NoPicture);
        QStringList parts{written, QStringLiteral("%1 had no picture path to change").arg(held),
                          none == 1 ? QStringLiteral("1 holds no picture event")
                                    : QStringLiteral("%1 hold no picture event").arg(none),
                          QStringLiteral("%1 refused").arg(count(Fate::Refused))};
        if (const int n = count(Fate::NotTried))
            parts << QStringLiteral("%1 not tried").arg(n);
        return parts.join(QStringLiteral(", ")) + u'.';
    }
    QStringList parts{
        written,
        dryRun ? (held == 1 ? QStringLiteral("1 already holds its picture")
                            : QStringLiteral("%1 already hold their picture").arg(held))
               : (held == 1 ? QStringLiteral("1 already held its picture")
                            : QStringLiteral("%1 already held their picture").arg(held))};
    if (const int n = count(Fate::LeftInSong))
        parts << QStringLiteral("%1 got no picture event").arg(n);
    if (const int n = count(Fate::NoPicture))
        parts << (n == 1 ? QStringLiteral("1 has no picture of its name")
                         : QStringLiteral("%1 have no picture of their name").arg(n));
    if (const int n = count(Fate::Refused))
        parts << QStringLiteral("%1 refused").arg(n);
    if (const int n = count(Fate::NotTried))
        parts << QStringLiteral("%1 not tried").arg(n);
    QString line = parts.join(QStringLiteral(", "));
    QStringList besides;
    // Named even at zero, since it hangs on withDefault and not on the count: 3 written, 1 held
    // and 2 by default give "3 written, 1 already held its picture; 2 got the default picture."
    if (withDefault)
        besides << QStringLiteral("%1 got the default picture").arg(byDefault);
    if (doubtful > 0)
        besides << QStringLiteral("%1 with a picture path some keyboards do not show")
                       .arg(doubtful);
    if (otherSize > 0)
        besides << Counted(otherSize, QStringLiteral("picture of another size"),
                           QStringLiteral("pictures of another size"));
    if (!besides.isEmpty())
        line += QStringLiteral("; ") + besides.join(QStringLiteral("; "));
    return line + u'.';
}

QString RunTally::stoppedLine(bool dryRun) const
{
    // Untried songs are part of songs(), so they are taken off here: 3000 songs with 2200 not
    // tried make 800 looked at.
    if (dryRun)
        return QStringLiteral("%1 of %2 looked at, nothing written.")
            .arg(songs() - count(Fate::NotTried))
            .arg(Counted(songs(), QStringLiteral("song"), QStringLiteral("songs")));
    const int written = count(Fate::Written);
    const int left = songs() - written;
    return QStringLiteral("%1 written, %2.")
        .arg(written)
        .arg(left == 1 ? QStringLiteral("1 as it was") : QStringLiteral("%1 as they were").arg(left));
}

// Failed outranks SongsLeft: one refused song beside five left for their own reason still gives
// Failed. Songs without a picture of their name leave the status at AllWell.
ExitStatus RunTally::status() const
{
    if (count(Fate::Refused) > 0 || count(Fate::NotTried) > 0)
        return Failed;
    return count(Fate::LeftInSong) > 0 ? SongsLeft : AllWell;
}
