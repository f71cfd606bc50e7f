// jsdom lays nothing out: for a virtual list's tests, a scroller (an element
// styled overflow auto) is `view` px high and every other element `row` px,
// its content as high as the list in it says, as the virtualizer reads them;
// a scroll lands at once.
import { afterAll, beforeAll } from "vitest";

export function installListLayout({ view = 400, row = 40 }: { view?: number; row?: number } = {}): { scrollTo(scroller: HTMLElement, top: number): void } {
  const scrolls = (element: HTMLElement) => element.style.overflowY === "auto" || element.style.overflow === "auto";
  const sizes: Record<string, (this: HTMLElement) => number> = {
    clientHeight(this: HTMLElement) {
      return scrolls(this) ? view : row;
    },
    offsetHeight(this: HTMLElement) {
      return scrolls(this) ? view : row;
    },
    // A scroller's content is as high as the list inside it says.
    scrollHeight(this: HTMLElement) {
      return parseFloat(this.querySelector<HTMLElement>("[style*=height]")?.style.height ?? "") || 0;
    },
  };
  const saved = Object.keys(sizes).map((key) => [key, Object.getOwnPropertyDescriptor(HTMLElement.prototype, key)] as const);
  // Content sits at the top of its scroller's content: in view it is as high as the scroller is scrolled.
  const rect = HTMLElement.prototype.getBoundingClientRect;
  function place(this: HTMLElement): DOMRect {
    let scroller = this.parentElement;
    while (scroller && !scrolls(scroller)) scroller = scroller.parentElement;
    const top = scrolls(this) || !scroller ? 0 : -scroller.scrollTop;
    return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) };
  }
  // A scroll the page asks for (the virtualizer bringing a row into view) lands at once too.
  const scrollTo = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTo");
  function scrollBy(this: HTMLElement, options?: ScrollToOptions | number) {
    if (typeof options !== "object" || options.top === undefined) return;
    this.scrollTop = options.top;
    this.dispatchEvent(new Event("scroll"));
  }
  beforeAll(() => {
    for (const [key, get] of Object.entries(sizes)) Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get });
    HTMLElement.prototype.getBoundingClientRect = place;
    Object.defineProperty(Element.prototype, "scrollTo", { configurable: true, writable: true, value: scrollBy });
  });
  afterAll(() => {
    HTMLElement.prototype.getBoundingClientRect = rect;
    if (scrollTo) Object.defineProperty(Element.prototype, "scrollTo", scrollTo);
    else delete (Element.prototype as unknown as Record<string, unknown>).scrollTo;
    for (const [key, descriptor] of saved) {
      if (descriptor) Object.defineProperty(HTMLElement.prototype, key, descriptor);
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[key];
    }
  });
  return {
    scrollTo(scroller, top) {
      scroller.scrollTop = top;
      scroller.dispatchEvent(new Event("scroll"));
    },
  };
}
