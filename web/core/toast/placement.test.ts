// @vitest-environment node
import { describe, expect, test } from "vitest";
import { toastPlacementOverDialog } from "./placement";

const stack = { width: 384, height: 60 };

describe("the toast stack over an open dialog", () => {
  test.each([
    {
      what: "a short dialog in a tall window: above it",
      dialog: { top: 300, left: 384, width: 512, height: 200 },
      header: { top: 324, left: 408, width: 464, height: 48 },
      placed: { top: 232, left: 448 },
    },
    {
      what: "exactly room for the stack and the edge above: above it",
      dialog: { top: 76, left: 70, width: 820, height: 500 },
      header: { top: 100, left: 94, width: 772, height: 48 },
      placed: { top: 8, left: 288 },
    },
    {
      what: "the viewer filling a 960 × 600 window: under its header",
      dialog: { top: 30, left: 70, width: 820, height: 540 },
      header: { top: 55, left: 95, width: 770, height: 46 },
      placed: { top: 109, left: 288 },
    },
  ])("$what", ({ dialog, header, placed }) => expect(toastPlacementOverDialog(dialog, header, stack)).toEqual(placed));
});
