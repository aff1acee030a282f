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

// Rechecks every article of session.archive (which must be set), or, when
// a recheck stopped before the end of its pass, those after the last one
// it checked. That one is named beside the record, in FILE.recheck (FILE
// the record's name), one line of JSON rewritten whole after each article
// checked ({"after":"KEY"}, KEY its articleKey) and removed at the end of
// the pass; a mark that can't be read or names no saved article is one line
// on `out`, and the pass starts from the first. Returns how many could not
// be checked (a page that can't be fetched, or that is neither the article
// nor a notice of the platform). Throws VerificationWall when the platform
// asks for a verification, at once; throws when the record or the mark
// can't be written or the console can't.
size_t recheck(Session& session);

// The name of the mark of where a recheck of the record `record_path` goes on.
std::string recheckMarkPath(const std::string& record_path);

}  // namespace wxsave

#endif  // WXSAVE_APP_RECHECK_H_
