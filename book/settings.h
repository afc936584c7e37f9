// SPDX-License-Identifier: GPL-3.0-or-later
// The book's settings: set by the UCI options of the front end, read by the book and the root
// search.
#pragma once

#include <string>

extern int ownBook;           // "OwnBook", 1 = true: the root search may play from the book
extern std::string bookFile;  // "Book File", the name bookOpen opens
