// The options of the command line that the program reads by itself, before the toolkit's parser
// sees the rest: --mpe and --mpe=N, which play in polyphonic expression (MPE) for one run, and
// --timing=steady or --timing=soonest, the timing of JACK ports for one run.
#pragma once
#include <cstdint>

enum MpeOptionResult : int {
    MPE_OPTION_BAD = -1, // an --mpe option with a count that is no number from 1 to 15
    MPE_OPTION_NONE = 0, // not an --mpe option
    MPE_OPTION_SET = 1,
};
// The member count a run asks for, beside 1..15: none (no --mpe), or the one the settings file
// holds (a bare --mpe).
enum : int32_t { MPE_MEMBERS_NONE = -1, MPE_MEMBERS_KEPT = 0 };

// Reads one argument. "--mpe" (or "-mpe": one-dash words are long options, as for the toolkit's
// parser) sets *members to MPE_MEMBERS_KEPT; "--mpe=N" with N decimal digits (at most three) of a
// number from 1 to 15 sets it to N. Anything else that begins "--mpe=" is MPE_OPTION_BAD, and
// every other argument MPE_OPTION_NONE; *members is left alone then.
int CommandLineMpe(const char* argument, int32_t* members);

enum TimingOptionResult : int {
    TIMING_OPTION_BAD = -1, // a --timing option without one of its two words
    TIMING_OPTION_NONE = 0, // not a --timing option
    TIMING_OPTION_SET = 1,
};
// The timing a run asks for, beside the MidiOutTiming values: none (no --timing).
enum : int32_t { TIMING_NONE = -1 };

// Reads one argument. "--timing=steady" and "--timing=soonest" (or with one dash) set *timing to
// MIDIOUT_TIMING_STEADY or MIDIOUT_TIMING_SOONEST. "--timing" alone, or with any other value, is
// TIMING_OPTION_BAD, and every other argument TIMING_OPTION_NONE; *timing is left alone then.
int CommandLineTiming(const char* argument, int32_t* timing);
