#pragma once

// How many handles a run holds at most, and the sizes that follow from the limit the system
// sets a process: one place, so that a group, the closing threads' queue and the stop's record
// of named new files keep to one budget.

#include <algorithm>

namespace handles {

// A song of a group holds its own handle, its folder's and its new file's until it is placed.
constexpr int PerSong = 3;
// One group is filled while the one before it is placed.
constexpr int GroupsAtOnce = 2;
// A replaced song's last handle waits for a closing thread (its last close frees its room on the
// medium, which on a disk told of every freed block takes longer than placing a song): room for
// the songs of the groups under way, three times over, so that placing never waits for a close.
constexpr int ClosingPerSong = 3;
// The most songs a group holds: beyond this, a flush gains little and a stop waits longer.
constexpr int MostSongs = 200;
// The program's own: Qt, the pictures and songs read ahead, the folders flushed, a backup's.
constexpr int Own = 128;
// Named new files a stop removes: those of the groups under way, and a few written on their own.
constexpr int PendingNames = GroupsAtOnce * MostSongs + 112;

constexpr int PerSongOfAGroup = GroupsAtOnce * (PerSong + ClosingPerSong);
// The limit under which full groups fit.
constexpr int ForFullGroups = Own + MostSongs * PerSongOfAGroup;
static_assert(PendingNames >= GroupsAtOnce * MostSongs, "every new file of a group is recorded");
static_assert(ForFullGroups <= 4096, "full groups fit the limit most systems allow");

// How many songs a group may hold, of wanted, under a limit of limit handles; 1: one song at a
// time.
constexpr int songsAGroupMayHold(int limit, int wanted)
{
    return std::clamp((limit - Own) / PerSongOfAGroup, 1, std::max(1, std::min(wanted, MostSongs)));
}
// How many replaced songs may wait for a closing thread with groups of songs songs; beyond
// that, their handles are closed at once.
constexpr int closingRoom(int songs)
{
    return GroupsAtOnce * ClosingPerSong * songs;
}
static_assert(songsAGroupMayHold(ForFullGroups, MostSongs) == MostSongs);
static_assert(songsAGroupMayHold(14, MostSongs) == 1);

} // namespace handles
