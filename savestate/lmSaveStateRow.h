#pragma once
// One row of the save-state vocabulary: a script type name with the
// callbacks of its record and its factory. A type is written only when its
// row has all three, so that what a save writes can always be read back;
// a row without them (a type whose record is not there yet, or one that
// cannot be saved at all) makes a save that reaches it report
// "unhandled type <name>" and give no state.
//
// The rows are data (lmSaveStateTypeTable.cpp): a record is added by filling
// in its row, with no change to the code that walks values.
#include "script/lmSaveStateTables.h"

#include <vector>

struct lmSaveStateRow {
    const char* name;
    lmSaveStateRecord record;
    lmSaveStateFactory factory;
    // "array", "dictionary" and "string": written by the script-value code
    // itself, so the row gives only the factory.
    bool scriptValue = false;
};

// Every row, in the order of the vocabulary.
const std::vector<lmSaveStateRow>& LmSaveStateRows();
