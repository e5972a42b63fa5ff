#!/usr/bin/python3
"""Prints, as JSON, what mido (an independent reader) finds in each song: its format and, for
each track, every event as [tick, its bytes in hex]. A song mido cannot read gives its error.

usage: midoevents.py SONG...
"""
import json
import sys

import mido

songs = {}
for path in sys.argv[1:]:
    try:
        song = mido.MidiFile(path)
    except Exception as e:  # noqa: BLE001 - any reader error is what the test reports
        songs[path] = {"error": str(e)}
        continue
    tracks = []
    for track in song.tracks:
        tick, events = 0, []
        for message in track:
            tick += message.time
            events.append([tick, bytes(message.bytes()).hex()])
        tracks.append(events)
    songs[path] = {"format": song.type, "tracks": tracks}
print(json.dumps(songs))
