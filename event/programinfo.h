#pragma once

// Where users find the program; shown in the window's caption and in the songs it creates.
inline constexpr char ProjectWebAddress[] = "https://midiselvarinebmp.org";
