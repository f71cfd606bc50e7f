import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useMeetingsStore } from "../shared/meetings/meetings-store";
import { MeetingTitleEditor } from "./MeetingTitleEditor";

const rename = vi.fn(() => Promise.resolve());
beforeEach(() => {
  rename.mockClear();
  useMeetingsStore.setState({ renameMeeting: rename });
});
afterEach(() => cleanup());

const edit = (text: string) => {
  render(<MeetingTitleEditor meetingId="m1" title="Planning" />);
  fireEvent.click(screen.getByRole("button", { name: "Rename meeting" }));
  const input = screen.getByLabelText("Meeting title") as HTMLInputElement;
  fireEvent.change(input, { target: { value: text } });
  return input;
};

describe("MeetingTitleEditor", () => {
  test.each([
    ["Enter", "  Pricing  ", [["m1", "Pricing"]]],
    ["Enter", "   ", []],
    ["Enter", "Planning", []],
    ["Escape", "Pricing", []],
  ])("%s on %j renames %j and shows the title again", (key, text, calls) => {
    const input = edit(text);
    fireEvent.keyDown(input, { key });
    expect(rename.mock.calls).toEqual(calls);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Planning");
  });

  test("losing focus saves", () => {
    fireEvent.blur(edit("Roadmap"));
    expect(rename.mock.calls).toEqual([["m1", "Roadmap"]]);
  });
});
