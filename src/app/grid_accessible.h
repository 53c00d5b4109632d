#pragma once

class GridView;
class QModelIndex;

// A grid reads to a screen reader as a table: a row of column headings,
// then a row of cells for each record, each cell with its text, its row
// and column, and whether its row is selected. Cells are made when asked
// for and forgotten at every reset of the model, so their cost follows
// what the reader asks, not the number of rows.
void installGridAccessibility();

// Tells a screen reader that the current cell moved, while the grid has the
// focus.
void tellAccessibleFocus(GridView* view, const QModelIndex& current);
