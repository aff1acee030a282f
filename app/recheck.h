// --recheck: the archive's saved articles asked for again, to find those
// that the platform has since deleted or removed.
//
// What callers can rely on: each saved article not yet found gone is
// fetched once, in record order, as an article page (directly, 2 s after
// the one before it, no clip, no video, no image); no file is written but
// the record's lines of the articles found gone, and a saved article's files
// are never touched. One line per article says what the platform says now.
#ifndef WXSAVE_APP_RECHECK_H_
#define WXSAVE_APP_RECHECK_H_

#include <cstddef>

#include "app/run.h"

namespace wxsave {

// Rechecks every article of session.archive (which must be set). Returns
// how many could not be checked (a page that can't be fetched, or that is
// neither the article nor a notice of the platform). Throws
// VerificationWall when the platform asks for a verification, at once;
// throws when the record can't be written or the console can't.
size_t recheck(Session& session);

}  // namespace wxsave

#endif  // WXSAVE_APP_RECHECK_H_
