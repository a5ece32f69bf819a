/* Label placement on the map: a label is drawn only where it overlaps nothing placed before it (the boxes blocked
 * first: the aircraft images and the panels over the map; then the labels placed), so that the map stays readable at
 * any density. The caller offers the labels by importance (the selected aircraft and emergencies first, then the
 * labels that were shown, so that they stay). Boxes are [x, y, width, height] in pixels. */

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

  // Keeps the box free of labels; `owner` (optional): but the owner's own (an aircraft's image, for its label).
  block(box, owner) {
    if (owner !== undefined) box.owner = owner;
    for (const key of this.cellsOf(box)) {
      const boxes = this.cells.get(key);
      if (boxes) boxes.push(box);
      else this.cells.set(key, [box]);
    }
  }

  // Whether the box overlaps nothing blocked or placed (but the owner's own boxes); `iconBox` (optional, within the
  // box): the part of it that must be free of the boxes that have an owner (the aircraft images).
  free(box, owner, iconBox) {
    for (const key of this.cellsOf(box)) {
      const boxes = this.cells.get(key);
      if (!boxes) continue;
      for (const other of boxes) {
        if (other.owner === undefined ? overlaps(box, other)
          : other.owner !== owner && overlaps(iconBox || box, other)) return false;
      }
    }
    return true;
  }

  // Takes the first of the candidate boxes whose room (the box itself, or the same index of `rooms` and, against
  // the aircraft images, of `iconRooms`: larger boxes around it) overlaps no box blocked or placed so far (but those
  // of `owner`); answers its index in the candidates, or -1.
  place(candidates, owner, rooms, iconRooms) {
    for (let i = 0; i < candidates.length; i++) {
      const box = candidates[i];
      if (!this.free(rooms ? rooms[i] : box, owner, iconRooms ? iconRooms[i] : null)) continue;
      this.block(box);
      this.placed.push(box);
      return i;
    }
    return -1;
  }
}
