#pragma once
#include <string>

namespace quorvex {

// Every temporary file the process made and has not yet removed (spill
// buffers, rendered forms), so that an interrupted or ending process can
// remove what its owners did not. Owners register a file when they create it
// and forget it when they delete it. Safe to use from any thread.
namespace temporaryFiles {

void add(const std::string& path);
void forget(const std::string& path);
// Removes every file still registered; returns how many there were.
int removeAll();

}  // namespace temporaryFiles
}  // namespace quorvex
