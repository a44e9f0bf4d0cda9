#pragma once
// The process that makes the picture of kestrel-netman --export. The program forks it before
// the toolkit starts and never starts the toolkit itself: out of memory inside the toolkit
// (its globals, its helper threads, the PDF writer's end) can leave only this process in a
// state it cannot leave but by a signal, while the program, which does little and allocates
// little, writes the file or leaves everything as it was.
//
// What the process tells the program through the pipe, in order:
//   kShortage                        an allocation failed: the picture is given up (the process
//                                    ends with kExitNoMemory, or by a signal it led to)
//   kPicture, 8 bytes size, bytes    the finished file's bytes (size in the host's order)
// and nothing when the export failed for another reason, which the process has told on
// standard error; its exit status is then the export's.

#include "ui/commandline.h"

namespace kestrel {

inline constexpr char kShortage = 'M';
inline constexpr char kPicture = 'P';

// Runs in the forked child: starts the toolkit, reads the map, paints, and hands the bytes
// through `pipe` (its write end). Never returns.
[[noreturn]] void paintForParent(const ExportCommand& command, char* program, int pipe);

}  // namespace kestrel
