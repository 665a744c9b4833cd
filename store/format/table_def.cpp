/*
 * Looks up a column by linear search without regard to ASCII case, returning the first match or
 * nullptr.
 */
#include "table_def.h"

#include "text_fold.h"

namespace jet {

const ColumnDef* TableDef::findColumn(const std::string& name) const {
    for (const auto& c : columns) {
        if (equalsIgnoreCase(c.name, name)) return &c;
    }
    return nullptr;
}

}  // namespace jet
