import { TOUR_CARD_GAP, TOUR_VIEWPORT_MARGIN, type TourPlacement } from "./store";

export interface TourRect {
  top: number;
  left: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export interface CardPosition {
  top: number;
  left: number;
}

type Side = "right" | "left" | "bottom" | "top";
const SIDES: Side[] = ["right", "left", "bottom", "top"];

function windowViewport(): Viewport {
  return { width: window.innerWidth, height: window.innerHeight };
}

const clamp = (value: number, room: number, size: number) =>
  Math.min(Math.max(value, TOUR_VIEWPORT_MARGIN), Math.max(TOUR_VIEWPORT_MARGIN, room - size - TOUR_VIEWPORT_MARGIN));

/** Where the tour card goes: beside the target on the first side that has room for it, else centred. */
export function placeTourCard(
  rect: TourRect | null,
  cardWidth: number,
  cardHeight: number,
  placement?: TourPlacement,
  viewport: Viewport = windowViewport(),
): CardPosition {
  const { width, height } = viewport;
  const place = (top: number, left: number): CardPosition => ({ top: clamp(top, height, cardHeight), left: clamp(left, width, cardWidth) });
  if (!rect) return place((height - cardHeight) / 2, (width - cardWidth) / 2);

  const room: Record<Side, number> = { right: width - rect.right, left: rect.left, bottom: height - rect.bottom, top: rect.top };
  const need = (side: Side) => (side === "right" || side === "left" ? cardWidth : cardHeight) + TOUR_CARD_GAP + TOUR_VIEWPORT_MARGIN;
  // Array sort is stable, so equal rooms keep the order of SIDES.
  const byRoom = [...SIDES].sort((a, b) => room[b] - room[a]);
  const candidates = placement && placement !== "auto" ? [placement, ...byRoom] : byRoom;
  const side = candidates.find((s) => room[s] >= need(s)) ?? candidates[0]!;

  const middleTop = rect.top + rect.height / 2 - cardHeight / 2;
  const middleLeft = rect.left + rect.width / 2 - cardWidth / 2;
  switch (side) {
    case "right":
      return place(middleTop, rect.right + TOUR_CARD_GAP);
    case "left":
      return place(middleTop, rect.left - TOUR_CARD_GAP - cardWidth);
    case "bottom":
      return place(rect.bottom + TOUR_CARD_GAP, middleLeft);
    case "top":
      return place(rect.top - TOUR_CARD_GAP - cardHeight, middleLeft);
  }
}
