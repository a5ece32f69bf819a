/* Label placement on the map: a label is drawn only where it overlaps no label drawn before it, so that the map
 * stays readable at any density. The caller offers the labels by importance (the selected aircraft and emergencies
 * first). Boxes are [x, y, width, height] in pixels. */

// Side of the grid cells that hold the placed boxes: a new box is tested against the boxes of the cells it touches.
const CELL = 64;

function overlaps(a, b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// A cell's key: its column and row as one number (a string key costs an allocation on every look-up). Boxes lie
// within a few thousand pixels of the canvas, far inside the 65,536 cells each way that the key holds.
function cellKey(x, y) {
  return (x + 32768) * 65536 + (y + 32768);
}

export class LabelPlacer {
  constructor() {
    this.cells = new Map();
    this.placed = [];
  }

  // The keys of the cells that the box touches.
  cellsOf(box) {
    const keys = [];
    const x0 = Math.floor(box[0] / CELL), x1 = Math.floor((box[0] + box[2]) / CELL);
    const y0 = Math.floor(box[1] / CELL), y1 = Math.floor((box[1] + box[3]) / CELL);
    for (let x = x0; x <= x1; x++) {
      for (let y = y0; y <= y1; y++) keys.push(cellKey(x, y));
    }
    return keys;
  }

  free(box) {
    for (const key of this.cellsOf(box)) {
      const boxes = this.cells.get(key);
      if (boxes && boxes.some((other) => overlaps(box, other))) return false;
    }
    return true;
  }

  // Takes the first of the candidate boxes that overlaps no box placed so far; answers it, or null.
  place(candidates) {
    for (const box of candidates) {
      if (!this.free(box)) continue;
      for (const key of this.cellsOf(box)) {
        const boxes = this.cells.get(key);
        if (boxes) boxes.push(box);
        else this.cells.set(key, [box]);
      }
      this.placed.push(box);
      return box;
    }
    return null;
  }
}
