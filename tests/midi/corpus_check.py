#!/usr/bin/python3
"""Edits every MIDI file of a corpus with the command-line twin and checks the result with an
independent reader (mido): the same events at the same ticks, plus the one new picture event
right behind the time signature or tempo; with --at-start, every song mido reads gets it at
tick 0, also without a time signature. Files the pass refuses must stay byte for byte as they
were; a file mido cannot read must come out unchanged or readable. Each file is also tried with
a time signature added in front, since many real files have none, and with an old picture event
at a non-zero delta-time that must go.

usage: corpus_check.py CLI CORPUS_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

import mido

COMMAND = ("FF 7F 16 43 7B 21 00 00 49 3A 5C 50 69 63 73 5C 49 6E 74 72 6F 2E 62 6D 70")
NEW_DATA = tuple(bytes.fromhex(COMMAND.replace(" ", ""))[3:])
OLD_DATA = (0x43, 0x7B, 0x21, 0x00, 0x00) + tuple(b"I:\\old.bmp")


def is_picture(msg):
    return msg.type == "sequencer_specific" and tuple(msg.data[:3]) == (0x43, 0x7B, 0x21)


def timed(mf):
    """Per track, (tick, message without its time) for every event."""
    out = []
    for track in mf.tracks:
        tick, events = 0, []
        for msg in track:
            tick += msg.time
            events.append((tick, msg.copy(time=0)))
        out.append(events)
    return out


def without_pictures(tracks):
    return [[(t, m) for t, m in events if not is_picture(m)] for events in tracks]


def edit(cli, path, *options):
    run = subprocess.run([cli, "edit", path, "--command", COMMAND, *options],
                         capture_output=True, text=True, timeout=60)
    return run.returncode, run.stdout + run.stderr


def edited_tracks(name, before, after, failures):
    """The edited song's events per track, and its picture events as (track, index, tick,
    message); None, with the failure noted, when mido cannot read it or an event other than a
    picture event changed."""
    try:
        edited = mido.MidiFile(after)
    except Exception as e:  # noqa: BLE001 - any reader error is a failure here
        failures.append(f"{name}: mido cannot read the edited file: {e}")
        return None
    old, new = timed(mido.MidiFile(before)), timed(edited)
    if without_pictures(old) != without_pictures(new):
        failures.append(f"{name}: events other than picture events changed")
        return None
    pictures = [(ti, i, t, m) for ti, events in enumerate(new)
                for i, (t, m) in enumerate(events) if is_picture(m)]
    return new, pictures


def event_before(tracks, ti, i):
    """The event before the i-th of track ti, with its tick, or (None, None)."""
    return tracks[ti][i - 1] if i > 0 else (None, None)


def check_edited(name, before, after, failures):
    found = edited_tracks(name, before, after, failures)
    if found is None:
        return
    new, pictures = found
    # Only a time signature at delta-time 0 counts.
    has_signature = any(m.type == "time_signature" and m.time == 0
                        for track in mido.MidiFile(before).tracks for m in track)
    if not has_signature:
        if pictures:
            failures.append(f"{name}: a picture event was added without a time signature")
        return
    if len(pictures) != 1:
        failures.append(f"{name}: {len(pictures)} picture events instead of one")
        return
    ti, i, t, m = pictures[0]
    prev_tick, prev = event_before(new, ti, i)
    if tuple(m.data) != NEW_DATA or prev is None or \
            prev.type not in ("time_signature", "set_tempo") or prev_tick != t:
        failures.append(f"{name}: the picture event is not right behind the time signature "
                        f"or tempo (after {prev})")


def check_at_start(name, before, after, failures):
    """With --at-start every song gets its one picture event at tick 0: behind the time
    signature or tempo there, or else as the first event of its first track."""
    name += " (--at-start)"
    found = edited_tracks(name, before, after, failures)
    if found is None:
        return
    new, pictures = found
    if len(pictures) != 1 or tuple(pictures[0][3].data) != NEW_DATA or pictures[0][2] != 0:
        failures.append(f"{name}: not one picture event at tick 0: {pictures}")
        return
    ti, i, _, _ = pictures[0]
    prev_tick, prev = event_before(new, ti, i)
    behind = prev is not None and prev_tick == 0 and prev.type in ("time_signature",
                                                                    "set_tempo")
    if not behind and (ti, i) != (0, 0):
        failures.append(f"{name}: the picture event stands behind {prev} in track {ti}")


def with_signature_and_old_picture(src, dst):
    mf = mido.MidiFile(src)
    track = mf.tracks[0]
    track.insert(0, mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    # An old picture event at a non-zero delta-time, before the first timed event.
    first_timed = next((i for i, m in enumerate(track) if m.time > 0), None)
    if first_timed is not None:
        gap = track[first_timed].time
        track[first_timed] = track[first_timed].copy(time=gap - 1)
        track.insert(first_timed, mido.MetaMessage("sequencer_specific", data=OLD_DATA, time=1))
    mf.save(dst)


def deliberately_broken(name):
    """The corpus's files that break the format on purpose: illegal status bytes, cut or
    padded files, files that are no MIDI file at all."""
    return any(word in name for word in ("illegal", "corrupt", "not-a-midi", "empty"))


def main():
    cli, corpus = sys.argv[1], sys.argv[2]
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith(".mid"))
    if not files:
        print(f"no MIDI files below {corpus}")
        return 1
    failures, checked, refused, at_start = [], 0, 0, 0
    with tempfile.TemporaryDirectory() as tmp:
        for src in files:
            name = os.path.basename(src)
            try:
                mido.MidiFile(src)
                readable = True
            except Exception:  # noqa: BLE001
                readable = False

            variants = [(name, src)]
            if readable:
                variant = os.path.join(tmp, "ts-" + name)
                try:
                    with_signature_and_old_picture(src, variant)
                    variants.append(("with a time signature: " + name, variant))
                except ValueError:
                    pass  # mido will not write this kind of file (a format 0 with two tracks)

            for label, path in variants:
                copy = os.path.join(tmp, "edit.mid")
                shutil.copyfile(path, copy)
                with open(copy, "rb") as f:
                    original = f.read()
                status, output = edit(cli, copy)
                with open(copy, "rb") as f:
                    result = f.read()
                checked += 1
                # Edited, holding its picture already, or left as it was for want of a time
                # signature: all three are songs the program took.
                taken = any(said in output for said in (": written", ": already holds this picture",
                                                        "no time signature"))
                if not taken:
                    refused += 1
                    if result != original:
                        failures.append(f"{label}: refused ({output.strip()}) but changed")
                    # A song mido reads is refused only when it was made broken on purpose.
                    if readable and not deliberately_broken(name):
                        failures.append(f"{label}: refused ({output.strip()}), though mido "
                                        "reads it")
                    continue
                if readable:
                    check_edited(label, path, copy, failures)
                    shutil.copyfile(path, copy)
                    status, output = edit(cli, copy, "--at-start")
                    if ": written" not in output and ": already holds" not in output:
                        failures.append(f"{label} (--at-start): not written ({output.strip()})")
                    else:
                        at_start += 1
                        check_at_start(label, path, copy, failures)
                elif result != original:
                    # mido could not read it before; unchanged is fine, changed it must read.
                    try:
                        mido.MidiFile(copy)
                    except Exception as e:  # noqa: BLE001
                        failures.append(f"{label}: changed, and mido cannot read it: {e}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{checked} edits checked, {refused} refused untouched, {at_start} songs given their "
          "picture at tick 0 with --at-start")
    print(f"{checked - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
