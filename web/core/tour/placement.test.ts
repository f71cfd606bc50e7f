import { describe, expect, test } from "vitest";
import { placeTourCard, type TourRect } from "./placement";
import type { TourPlacement } from "./store";

const box = (left: number, top: number, width: number, height: number): TourRect => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});

const CARD = { width: 336, height: 200 };

describe("placeTourCard", () => {
  const cases: Array<{
    name: string;
    rect: TourRect | null;
    placement?: TourPlacement;
    viewport: [number, number];
    expected: { top: number; left: number };
  }> = [
    { name: "no target: centred", rect: null, viewport: [1280, 800], expected: { top: 300, left: 472 } },
    { name: "no target in a window smaller than the card: clamped to the margin", rect: null, viewport: [300, 150], expected: { top: 16, left: 16 } },
    { name: "right fits", rect: box(20, 100, 200, 40), placement: "right", viewport: [1280, 800], expected: { top: 20, left: 234 } },
    {
      name: "right fits, card clamped below the top margin",
      rect: box(20, 10, 200, 40),
      placement: "right",
      viewport: [1280, 800],
      expected: { top: 16, left: 234 },
    },
    { name: "bottom fits", rect: box(900, 20, 200, 40), placement: "bottom", viewport: [1280, 800], expected: { top: 74, left: 832 } },
    { name: "top fits", rect: box(300, 600, 200, 40), placement: "top", viewport: [1280, 800], expected: { top: 386, left: 232 } },
    // Rooms: right 20, left 1100, bottom 460, top 300.
    {
      name: "right lacks room: the roomiest side, left",
      rect: box(1100, 300, 160, 40),
      placement: "right",
      viewport: [1280, 800],
      expected: { top: 220, left: 750 },
    },
    // Rooms: right 20, left 350, bottom 240, top 200; left is roomiest but narrower than the card needs.
    {
      name: "right lacks room: the roomiest side that fits, bottom",
      rect: box(350, 200, 330, 40),
      placement: "right",
      viewport: [700, 480],
      expected: { top: 254, left: 347 },
    },
    // Rooms: right 20, left 340, bottom 210, top 150: nothing fits.
    {
      name: "no side fits: its own side, clamped inside",
      rect: box(340, 150, 340, 40),
      placement: "right",
      viewport: [700, 400],
      expected: { top: 70, left: 348 },
    },
    { name: "no side fits and no placement: the roomiest side, left", rect: box(340, 150, 340, 40), viewport: [700, 400], expected: { top: 70, left: 16 } },
    { name: "auto: the roomiest side, right", rect: box(100, 300, 100, 40), placement: "auto", viewport: [1280, 800], expected: { top: 220, left: 214 } },
    { name: "auto: the roomiest side, bottom", rect: box(500, 50, 280, 40), placement: "auto", viewport: [1280, 800], expected: { top: 104, left: 472 } },
    // Rooms right 540 = left 540 > bottom 380 = top 380.
    { name: "equal rooms left and right: right first", rect: box(540, 380, 200, 40), viewport: [1280, 800], expected: { top: 300, left: 754 } },
    // Rooms right 300 = left 300 (too narrow), bottom 600 = top 600.
    { name: "equal rooms bottom and top: bottom first", rect: box(300, 600, 200, 80), viewport: [800, 1280], expected: { top: 694, left: 232 } },
  ];

  test.each(cases)("$name", ({ rect, placement, viewport: [width, height], expected }) => {
    expect(placeTourCard(rect, CARD.width, CARD.height, placement, { width, height })).toEqual(expected);
  });

  test("reads the window's size when none is given", () => {
    expect(placeTourCard(null, 100, 100)).toEqual({ top: (window.innerHeight - 100) / 2, left: (window.innerWidth - 100) / 2 });
  });
});
