// What the tests' _data tables share: a table's columns in one line.
#pragma once

#include <QtTest>

/// Adds to the current _data table a column of each type T, named by the name in the same place
/// of Names: Columns<QString, int>("Kind", "Cols") is addColumn<QString>("Kind") then
/// addColumn<int>("Cols").
template <typename... T, typename... TNames>
void Columns(const TNames&... Names)
{
    static_assert(sizeof...(T) == sizeof...(TNames), "one name for each column's type");
    (QTest::addColumn<T>(Names), ...);
}
