#pragma once

// The forms import reads: the BBS import form, one mail (RFC 822), an mbox
// of mails, or whichever of them a file shows.

namespace store {

enum class ImportFormat { automatic, bbs, mail, mbox };

}  // namespace store
