import { afterEach, expect, test } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ShowMore, moreRowsText } from "./ShowMore";

afterEach(cleanup);

test.each([
  [25, ["meeting", "meetings"], "25 more meetings"],
  [1, ["person", "people"], "1 more person"],
  [3, ["company", "companies"], "3 more companies"],
] as const)("%i rows come as %s", (count, noun, text) => {
  expect(moreRowsText(count, noun)).toBe(text);
});

/** A list of `total` rows read `page` at a time; each read is answered by pressing "Answer". */
function List({ total, page }: { total: number; page: number }) {
  const [rows, setRows] = useState(page);
  const [reading, setReading] = useState(false);
  return (
    <div>
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} data-index={i}>
          <button type="button">Row {i}</button>
        </div>
      ))}
      <ShowMore more={rows < total} reading={reading} shown={rows} entries={rows} noun={["meeting", "meetings"]} onMore={() => setReading(true)} />
      <button
        type="button"
        onClick={() => {
          setRows((n) => Math.min(total, n + page));
          setReading(false);
        }}
      >
        Answer
      </button>
    </div>
  );
}

/** Answers the read in flight without moving focus, as a backend's reply would. */
const answer = () => act(() => screen.getByRole("button", { name: "Answer" }).click());

test("Show more keeps focus while it reads, and the rows that came are announced", () => {
  render(<List total={60} page={25} />);
  const more = screen.getByRole("button", { name: "Show more" });
  more.focus();
  fireEvent.click(more);
  expect(more.hasAttribute("disabled")).toBe(false);
  expect(more.getAttribute("aria-busy")).toBe("true");
  expect(more.getAttribute("aria-disabled")).toBe("true");
  expect(document.activeElement).toBe(more);
  // A press while it reads asks for nothing more.
  fireEvent.click(more);
  answer();
  expect(document.activeElement).toBe(more);
  expect(more.hasAttribute("aria-busy")).toBe(false);
  expect(screen.getByRole("status").textContent).toBe("25 more meetings");
  expect(screen.getAllByRole("button", { name: /^Row / })).toHaveLength(50);
});

test("when the last rows come and the button goes, focus goes to the first of them", () => {
  render(<List total={30} page={25} />);
  const more = screen.getByRole("button", { name: "Show more" });
  more.focus();
  fireEvent.click(more);
  answer();
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  expect(screen.getByRole("status").textContent).toBe("5 more meetings");
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Row 25" }));
});
