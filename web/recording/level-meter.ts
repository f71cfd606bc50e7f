/** Bar i of n has the threshold i/n: lit within `slack` below it, else a share of `scale` percent, kept between 20 and `cap`. */
export function meterBars(level: number, bars: number, slack: number, scale: number, cap: number): { lit: boolean; height: number }[] {
  return Array.from({ length: bars }, (_, k) => {
    const threshold = (k + 1) / bars;
    // A hair of tolerance so a level exactly at a bar's edge lights it despite float rounding.
    if (level >= threshold - slack - 1e-9) return { lit: true, height: 100 };
    return { lit: false, height: Math.max(20, Math.min(cap, (level / threshold) * scale)) };
  });
}
