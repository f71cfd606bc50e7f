import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { ArrowLeft, ArrowRight, Sparkles, X } from "lucide-react";
import { Button } from "../ui";
import { cn } from "../lib/cn";
import { prefersReducedMotion } from "../lib/motion";
import { useAuthStore } from "../auth/store";
import { osPlatform } from "../native/desktop";
import {
  TOUR_FOCUS_DELAY_MS,
  TOUR_FOCUS_TRIES,
  TOUR_REMEASURE_MS,
  TOUR_SPOTLIGHT_PADDING,
  TOUR_TARGET_LOOKUPS,
  TOUR_TARGET_POLL_MS,
  useTourStore,
} from "./store";
import { tourSteps } from "./steps";
import { placeTourCard, type CardPosition, type TourRect, type Viewport } from "./placement";

const DIM = "rgba(7, 10, 9, 0.74)";
const ACCENT = "var(--color-primary)";

function measure(element: Element): TourRect {
  const { top, left, right, bottom, width, height } = element.getBoundingClientRect();
  return { top, left, right, bottom, width, height };
}

const sameRect = (a: TourRect | null, b: TourRect | null) =>
  a === b || (!!a && !!b && a.top === b.top && a.left === b.left && a.width === b.width && a.height === b.height);

function readViewport(): Viewport {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function TourOverlay() {
  const activeTour = useTourStore((s) => s.activeTour);
  const stepIndex = useTourStore((s) => s.stepIndex);
  const isBeta = useAuthStore((s) => s.profile?.subscriptionTier === "beta");
  const [platform, setPlatform] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    osPlatform()
      .then((name) => current && setPlatform(name))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  const steps = useMemo(() => (activeTour ? tourSteps(activeTour, { isBeta, platform }) : []), [activeTour, isBeta, platform]);
  const step = steps[stepIndex];
  const target = step?.target ?? null;
  const last = stepIndex === steps.length - 1;

  const [element, setElement] = useState<Element | null>(null);
  const [rect, setRect] = useState<TourRect | null>(null);
  const [viewport, setViewport] = useState<Viewport>(readViewport);
  const [position, setPosition] = useState<CardPosition | null>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  // Read when a tour starts; a change of the system setting mid-tour waits for the next one.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- read again only when a tour starts
  const reduced = useMemo(() => prefersReducedMotion(), [activeTour]);

  // Look for the step's target, again and again for a while: the page may still be rendering it.
  useEffect(() => {
    setElement(null);
    setRect(null);
    if (!activeTour || !target) return;
    let lookups = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = () => {
      lookups += 1;
      // Compared as text, not spliced into a selector; the first in document order wins.
      const found = Array.from(document.querySelectorAll("[data-tour]")).find((e) => e.getAttribute("data-tour") === target);
      if (found) setElement(found);
      else if (lookups < TOUR_TARGET_LOOKUPS) timer = setTimeout(look, TOUR_TARGET_POLL_MS);
    };
    look();
    return () => clearTimeout(timer);
  }, [activeTour, stepIndex, target]);

  // Follow the target while it moves: window resizes, scrolling anywhere, and layout changes nobody announces.
  useEffect(() => {
    if (!element) return;
    element.scrollIntoView({ block: "nearest", inline: "nearest", behavior: reduced ? "auto" : "smooth" });
    const update = () => {
      // A target taken off the page leaves the card centred over the scrim.
      const next = element.isConnected ? measure(element) : null;
      setRect((previous) => (sameRect(previous, next) ? previous : next));
    };
    update();
    window.addEventListener("resize", update);
    document.addEventListener("scroll", update, true);
    const timer = setInterval(update, TOUR_REMEASURE_MS);
    return () => {
      window.removeEventListener("resize", update);
      document.removeEventListener("scroll", update, true);
      clearInterval(timer);
    };
  }, [element, reduced]);

  useEffect(() => {
    if (!activeTour) return;
    const onResize = () => setViewport(readViewport());
    onResize();
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [activeTour]);

  // Placed before paint, with the card's rendered size.
  useLayoutEffect(() => {
    const card = cardRef.current;
    if (!card || !step) {
      setPosition(null);
      return;
    }
    const next = placeTourCard(rect, card.offsetWidth, card.offsetHeight, step.placement, viewport);
    setPosition((previous) => (previous && previous.top === next.top && previous.left === next.left ? previous : next));
  }, [rect, viewport, step, activeTour]);

  useEffect(() => {
    if (!activeTour) return;
    const onKey = (event: KeyboardEvent) => {
      const { stepIndex: index, next, back, end } = useTourStore.getState();
      if (event.key === "Escape") end(true);
      else if (event.key === "ArrowRight") {
        if (index >= steps.length - 1) end(true);
        else next();
      } else if (event.key === "ArrowLeft") {
        if (index > 0) back();
      } else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [activeTour, steps.length]);

  // The card takes focus; when the tour ends, focus goes back to where it was (the "Take the tour" button, say),
  // unless something else took it meanwhile. A tour that started on its own, or whose opener has gone, hands it to
  // the page's heading (the one that takes focus on arrival).
  useEffect(() => {
    if (!activeTour) return;
    const opener = document.activeElement;
    return () => {
      const current = document.activeElement;
      const lost = !current || current === document.body || !current.isConnected;
      if (!lost) return;
      const back =
        opener instanceof HTMLElement && opener !== document.body && opener.isConnected ? opener : document.querySelector<HTMLElement>("h1[tabindex='-1']");
      back?.focus({ preventScroll: true });
    };
  }, [activeTour]);

  // Taken again for a while when it isn't in the card: a page still arriving on a slow machine may take it meanwhile.
  useEffect(() => {
    if (!activeTour) return;
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const take = () => {
      const card = cardRef.current;
      if (card?.contains(document.activeElement)) return;
      card?.querySelector<HTMLElement>("[data-tour-next]")?.focus();
      if (++tries < TOUR_FOCUS_TRIES) timer = setTimeout(take, TOUR_FOCUS_DELAY_MS);
    };
    timer = setTimeout(take, TOUR_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [activeTour, stepIndex]);

  if (!activeTour || !step) return null;

  const { next, back, end } = useTourStore.getState();
  const spotlight: CSSProperties | null = rect && {
    top: rect.top - TOUR_SPOTLIGHT_PADDING,
    left: rect.left - TOUR_SPOTLIGHT_PADDING,
    width: rect.width + 2 * TOUR_SPOTLIGHT_PADDING,
    height: rect.height + 2 * TOUR_SPOTLIGHT_PADDING,
    boxShadow: `0 0 0 6px color-mix(in srgb, ${ACCENT} 22%, transparent), 0 0 0 9999px ${DIM}, inset 0 0 0 2px ${ACCENT}`,
    transition: reduced ? "none" : "top 0.32s, left 0.32s, width 0.32s, height 0.32s",
    transitionTimingFunction: "cubic-bezier(0.4, 0, 0.2, 1)",
  };

  return (
    <div role="dialog" aria-modal="true" aria-label="Pendro guided tour" className="fixed inset-0 z-[90]">
      {spotlight ? (
        <div data-testid="tour-spotlight" className="pointer-events-none fixed rounded-[12px]" style={spotlight} />
      ) : (
        <div data-testid="tour-scrim" className="fixed inset-0" style={{ backgroundColor: DIM }} />
      )}
      <div
        key={`${activeTour}-${step.id}`}
        ref={cardRef}
        data-testid="tour-card"
        className={cn(
          "fixed z-[95] w-[336px] max-w-[calc(100vw-2rem)] rounded-xl border border-border bg-card p-5 text-card-foreground shadow-2xl",
          !reduced && "animate-in fade-in-0 slide-in-from-bottom-[6px] duration-[220ms] ease-out",
        )}
        style={position ? { top: position.top, left: position.left } : { top: 0, left: 0, visibility: "hidden" }}
      >
        <div className="flex items-center justify-between">
          <span data-testid="tour-counter" className="flex items-center gap-1.5 text-[11px] font-semibold uppercase tracking-wider text-primary">
            <Sparkles className="size-3.5" aria-hidden />
            {stepIndex + 1} / {steps.length}
          </span>
          <button
            type="button"
            aria-label="Skip tour"
            title="Skip tour"
            onClick={() => end(true)}
            className="rounded-md p-1 text-muted-foreground transition-colors hover:bg-secondary hover:text-foreground"
          >
            <X className="size-4" aria-hidden />
          </button>
        </div>
        <h2 className="mt-3 text-base font-semibold">{step.title}</h2>
        <p className="mt-1.5 text-sm leading-relaxed text-muted-foreground">{step.body}</p>
        <div className="mt-4 h-1 overflow-hidden rounded-full bg-secondary">
          <div data-testid="tour-progress" className="h-full rounded-full bg-primary" style={{ width: `${((stepIndex + 1) / steps.length) * 100}%` }} />
        </div>
        <div className="mt-4 flex items-center justify-between">
          <Button variant="ghost" size="sm" onClick={() => end(true)}>
            Skip
          </Button>
          <div className="flex items-center gap-2">
            {stepIndex > 0 && (
              <Button variant="ghost" size="sm" onClick={back}>
                <ArrowLeft aria-hidden />
                Back
              </Button>
            )}
            <Button size="sm" data-tour-next="" onClick={() => (last ? end(true) : next())}>
              {last ? "Done" : "Next"}
              {!last && <ArrowRight aria-hidden />}
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}
