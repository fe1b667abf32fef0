#pragma once
#include <vector>

#include "journal/EnrollmentJournal.h"
#include "token/PKCSConnector.h"
#include "ui/Interaction.h"

namespace quorvex {

struct tokenInfo;

// How an offer to remove the keys of unsent requests ended.
enum class KeysRemoval {
    NothingToRemove,
    Declined,  // the user said No or cancelled the PIN prompt
    Removed,   // every listed key pair is gone
    Failed,    // some are left; the message said which and why
};

// Key pairs that a run made on this token (a run that was interrupted, or
// whose keys could not be removed) and whose request never reached the CA:
// nobody will ever ask for them. Lists them in one question and, on Yes,
// removes them in one login (the PIN asked once), recording each removal
// in the journal. A key pair already gone counts as removed; objects under
// the container that are not exactly one key pair are left alone.
KeysRemoval offerUnsentKeysRemoval(Interaction& ui, const ConnectorList& connectors, const tokenInfo& token,
                                   EnrollmentJournal& journal);

}  // namespace quorvex
