#pragma once

namespace prefs {

// The name of an SQLite file system that reads a database's main file in
// blocks of kReadAheadBlock bytes and hands each page read out of the block
// it holds: a whole-file read (the start's check) makes one system call a
// block instead of one a page. Every other file (the log, its index) and
// every write go straight to the system's file system. Registered on first
// use, never as the default.
//
// What it holds is dropped whenever the connection's lock changes, so a
// read transaction never sees bytes from before it began. A block that does
// not read whole (a short file, an I/O error on some sector of it) is not
// held: the page asked for is read alone, and fails or not as it would.
const char* readAheadVfs();

inline constexpr int kReadAheadBlock = 256 * 1024;

} // namespace prefs
