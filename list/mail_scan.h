#pragma once

#include "common/text_file.h"
#include "dos/dos.h"

// The base number: the message number of the first message file of the mail
// store in name order, as far as its name's characters 5 to 8 tell it. The
// command interpreter lists "mail\*.mes" into "lijst.sqf"; the scan reads
// that listing item by item and deletes it.

namespace list {

// Runs the listing, reads it and deletes it. No COMSPEC is 5; a missing
// listing is 53, an empty one 62.
float scan_mail(dos::Dos& dos);

// The base number a listing gives: characters 5 to 8 of its first item whose
// characters 10 to 12 are "MES", or 0 when no item is one.
float base_number(common::TextInput& listing);

}  // namespace list
