export function TourOverlay() {
  return null;
}
