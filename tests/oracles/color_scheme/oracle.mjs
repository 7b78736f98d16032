// Compares our schemes (JSON lines from the driver) with the reference library's.
import { execFileSync } from 'node:child_process';
import {
  Hct, MaterialDynamicColors, SchemeMonochrome, SchemeTonalSpot,
} from '@material/material-color-utilities';

const driver = process.argv[2];
const seeds = [0xFF000000, 0xFF1F803F, 0xFF6750A4, 0xFFFFFFFF, 0x80808080, 0xFF0078D4, 0xFFE81123];
const rename = { onInverseSurface: 'inverseOnSurface' };

function reference(seed, dark) {
  const r = (seed >>> 16) & 255, g = (seed >>> 8) & 255, b = seed & 255;
  const source = Hct.fromInt(seed >>> 0);
  const scheme = (r === g && g === b) ? new SchemeMonochrome(source, dark, 0) : new SchemeTonalSpot(source, dark, 0);
  return scheme;
}

let failures = 0;
let checked = 0;
for (const seed of seeds) {
  for (const dark of [false, true]) {
    const out = execFileSync(driver, [String(seed >>> 0), dark ? 'dark' : 'light']).toString();
    const ours = JSON.parse(out);
    const scheme = reference(seed, dark);
    for (const [role, value] of Object.entries(ours)) {
      const name = rename[role] ?? role;
      const color = MaterialDynamicColors[name];
      if (!color) { console.log(`no reference role ${name}`); failures++; continue; }
      const expected = color.getArgb(scheme) >>> 0;
      checked++;
      if (expected !== (value >>> 0)) {
        failures++;
        console.log(`seed ${(seed >>> 0).toString(16)} ${dark ? 'dark' : 'light'} ${role}: ours ${(value >>> 0).toString(16)} reference ${expected.toString(16)}`);
      }
    }
  }
}
console.log(`${checked} colours checked, ${failures} differ`);
process.exit(failures === 0 && checked > 0 ? 0 : 1);
