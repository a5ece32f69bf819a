/* The aircraft model: the aircraft that the page holds, by address, and the merging of the program's "flights" and
 * "tracks" objects into them. One record per aircraft:
 *   { icao, f: { key: value } as the program sent them, track: [[lat, lon, alt, newSegment]],
 *     at: [lat, lon] the last position that the program cancelled, or null }
 * No drawing here: merge reports what changed, the page redraws it. */

import { asArray, bool, num } from './format.js';

export const EMERGENCY_SQUAWKS = { '7500': 'Hijack', '7600': 'Radio failure', '7700': 'Emergency' };

// Whether the aircraft is still heard: the program marks it silent ("Y") after 20 s without a message, and keeps it
// until its flight closes. The page shows on the map, and counts, only the aircraft heard.
export function isHeard(ac) {
  return !bool(ac.f.Y);
}

// Texts that look like numbers arrive as numbers: addresses, squawks and callsigns get their form back.
export function normalise(key, v) {
  if (key === 'I') return String(v).toUpperCase().padStart(6, '0');
  if (key === 'SQ') return String(v).padStart(4, '0');
  if (key === 'CS' || key === 'FR' || key === 'SID' || key === 'RG') return String(v).trim();
  return v;
}

// Where the aircraft was last heard: its position, or the last one that the program cancelled (it does so 30 s after
// the last one, and holds the aircraft until its flight closes), else the end of its track; null when none is known.
export function lastPlace(ac) {
  const lat = num(ac.f.LA), lon = num(ac.f.LO);
  if (lat !== null && lon !== null) return [lat, lon];
  if (ac.at) return ac.at;
  const last = ac.track[ac.track.length - 1];
  return last && last[0] !== null && last[1] !== null ? [last[0], last[1]] : null;
}

// Adds the "TRACK" points of an object to the aircraft's track.
export function appendTrack(ac, points) {
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    if (!Array.isArray(p) || p.length < 3) continue;
    const point = [num(p[0]), num(p[1]), num(p[2]), p[3] === 'U'];
    const last = ac.track[ac.track.length - 1];
    // A point added in the epoch that we last asked from comes again: keep it once.
    if (last && last[0] === point[0] && last[1] === point[1] && last[2] === point[2]) continue;
    ac.track.push(point);
  }
}

export class AircraftModel {
  constructor() {
    this.aircraft = {};
  }

  get(icao) {
    return this.aircraft[icao];
  }

  list() {
    const list = [];
    for (const icao in this.aircraft) list.push(this.aircraft[icao]);
    return list;
  }

  // The aircraft heard, by kind as the program counts them: MLAT, else ADS-B, else Mode S.
  heardCounts() {
    const counts = { total: 0, adsb: 0, mlat: 0, modes: 0 };
    for (const icao in this.aircraft) {
      const ac = this.aircraft[icao];
      if (!isHeard(ac)) continue;
      counts.total++;
      if (bool(ac.f.MLAT)) counts.mlat++;
      else if (bool(ac.f.AB)) counts.adsb++;
      else counts.modes++;
    }
    return counts;
  }

  // Forgets the aircraft; answers its record, or null when it was not held.
  remove(icao) {
    const ac = this.aircraft[icao];
    if (!ac) return null;
    delete this.aircraft[icao];
    return ac;
  }

  // Merges the objects of a reply's "flights" list, in order. An object with "R" removes its aircraft (through
  // `on.removed(icao)`, which calls remove); "FSYNC" drops the aircraft's track first (`on.resynced(icao)` follows);
  // a value of "" removes that value. Answers the records that changed, by address.
  merge(flights, on) {
    const changed = {};
    flights = asArray(flights);
    for (let i = 0; i < flights.length; i++) {
      const obj = flights[i];
      if (!obj || typeof obj !== 'object' || !('I' in obj)) continue;
      const icao = normalise('I', obj.I);
      if (bool(obj.R)) {
        on.removed(icao);
        continue;
      }
      let ac = this.aircraft[icao];
      if (!ac) ac = this.aircraft[icao] = { icao, f: {}, track: [], at: null };
      // The program dropped this aircraft's track (an impossible jump): so do we; the points that follow in
      // the same object are the new track.
      if (bool(obj.FSYNC)) {
        ac.track = [];
        on.resynced(icao);
      }
      // A position cancelled: where it was stays known (lastPlace).
      if ((obj.LA === '' || obj.LO === '') && num(ac.f.LA) !== null && num(ac.f.LO) !== null) {
        ac.at = [num(ac.f.LA), num(ac.f.LO)];
      }
      for (const key in obj) {
        if (key === 'I' || key === 'TRACK' || key === 'FSYNC') continue;
        const v = obj[key];
        if (v === '') delete ac.f[key];
        else ac.f[key] = normalise(key, v);
      }
      if (obj.TRACK) appendTrack(ac, asArray(obj.TRACK));
      changed[icao] = ac;
    }
    return changed;
  }
}
