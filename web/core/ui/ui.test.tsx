import { afterEach, describe, expect, test, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import * as kit from "./index";
import {
  Avatar,
  AvatarFallback,
  Badge,
  Button,
  Dialog,
  DialogContent,
  DialogTitle,
  EmptyState,
  Input,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Progress,
  SettingToggleRow,
  StatCard,
  Switch,
} from "./index";

afterEach(cleanup);

describe("Button", () => {
  test("without variant and size it is the default one, 2.25 rem high in primary colours", () => {
    render(<Button>Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.className).toContain("h-9");
    expect(button.className).toContain("bg-primary");
    expect(button.className).toContain("text-primary-foreground");
  });

  test("a caller's h-12 replaces the size's height", () => {
    render(
      <Button size="sm" className="h-12">
        Tall
      </Button>,
    );
    const classes = screen.getByRole("button").className.split(" ");
    expect(classes).toContain("h-12");
    expect(classes).not.toContain("h-8");
    expect(classes).toContain("text-xs");
  });

  test("disabled ignores clicks and shows at 40 %", () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        No
      </Button>,
    );
    fireEvent.click(screen.getByRole("button"));
    expect(onClick).not.toHaveBeenCalled();
    expect(screen.getByRole("button").className).toContain("disabled:opacity-40");
  });

  test("asChild renders the link itself with the button's classes", () => {
    const { container } = render(
      <Button asChild variant="outline">
        <a href="/meetings">Meetings</a>
      </Button>,
    );
    expect(container.querySelector("button")).toBeNull();
    const link = screen.getByRole("link", { name: "Meetings" });
    expect(link.className).toContain("border-border");
    expect(link.getAttribute("href")).toBe("/meetings");
  });

  test("forwards its reference and other properties", () => {
    let element: HTMLButtonElement | null = null;
    render(
      <Button ref={(e) => void (element = e)} type="submit" data-tour="record">
        R
      </Button>,
    );
    expect(element).toBe(screen.getByRole("button"));
    expect(screen.getByRole("button").getAttribute("data-tour")).toBe("record");
  });
});

describe("the other components", () => {
  test.each([
    ["default", "bg-primary/15"],
    ["accent", "bg-pendro-moss/30"],
    ["warning", "text-amber-400"],
    ["outline", "border-border"],
  ] as const)("Badge %s", (variant, cls) => {
    render(<Badge variant={variant}>b</Badge>);
    expect(screen.getByText("b").className).toContain(cls);
    expect(screen.getByText("b").className.includes("border-transparent")).toBe(variant !== "outline");
  });

  test.each([
    [undefined, "translateX(-100%)"],
    [0, "translateX(-100%)"],
    [50, "translateX(-50%)"],
    [100, "translateX(-0%)"],
  ])("Progress %s", (value, transform) => {
    const { container } = render(<Progress value={value} />);
    expect((container.querySelector("[data-state]")?.firstElementChild as HTMLElement).style.transform).toBe(transform);
  });

  test("disabled Input and Switch show at 50 %", () => {
    render(
      <>
        <Input disabled placeholder="x" />
        <Switch disabled aria-label="s" />
      </>,
    );
    expect(screen.getByPlaceholderText("x").className).toContain("disabled:opacity-50");
    expect(screen.getByRole("switch").className).toContain("disabled:opacity-50");
  });

  test("EmptyState: a card with 4 rem, or minimal without a card and 2 rem", () => {
    const { container, rerender } = render(<EmptyState title="Nothing" />);
    expect(container.querySelector(".rounded-xl.border")).not.toBeNull();
    expect(container.querySelector(".py-16")).not.toBeNull();
    rerender(<EmptyState title="Nothing" minimal />);
    expect(container.querySelector(".rounded-xl.border")).toBeNull();
    expect(container.querySelector(".py-8")).not.toBeNull();
  });

  test("SettingToggleRow starts from checked and a click only flips its own switch", () => {
    const { rerender } = render(<SettingToggleRow label="Diagnostics" checked={false} />);
    const toggle = screen.getByRole("switch", { name: "Diagnostics" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    rerender(<SettingToggleRow label="Diagnostics" checked={false} />);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
  });

  test("StatCard: spring value and tinted border with accent, cream without", () => {
    const { container, rerender } = render(<StatCard label="Credit" value="$4" accent />);
    expect(screen.getByText("$4").className).toContain("text-pendro-spring");
    expect(container.firstElementChild?.className).toContain("border-pendro-spring/30");
    rerender(<StatCard label="Credit" value="$4" />);
    expect(screen.getByText("$4").className).toContain("text-pendro-cream");
  });

  test("DialogContent opens centred, or as a sheet at the right", () => {
    const { rerender } = render(
      <Dialog open>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>T</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.getByRole("dialog").className).toContain("top-1/2");
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
    rerender(
      <Dialog open>
        <DialogContent side="right" aria-describedby={undefined}>
          <DialogTitle>T</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.getByRole("dialog").className).toContain("slide-in-from-right");
    expect(screen.getByRole("dialog").className).toContain("h-full");
  });

  test("Avatar shows its fallback initials", () => {
    render(
      <Avatar>
        <AvatarFallback>AL</AvatarFallback>
      </Avatar>,
    );
    expect(screen.getByText("AL").className).toContain("bg-pendro-surface-2");
  });

  test("display names", () => {
    const names = Object.fromEntries(
      Object.entries(kit).flatMap(([name, value]) => {
        const displayName = (value as { displayName?: unknown }).displayName;
        return typeof displayName === "string" ? [[name, displayName]] : [];
      }),
    );
    expect(names).toMatchObject({
      Button: "Button",
      Input: "Input",
      Card: "Card",
      CardHeader: "CardHeader",
      CardTitle: "CardTitle",
      CardDescription: "CardDescription",
      CardContent: "CardContent",
      DialogHeader: "DialogHeader",
      DialogContent: "DialogContent",
      TabsTrigger: "TabsTrigger",
      Avatar: "Avatar",
      Switch: "Switch",
    });
  });
});

describe("DialogContent gives focus back", () => {
  // Opened from state, as a shortcut or a store opens most dialogs: there is no DialogTrigger to return to.
  function StateDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
    return (
      <>
        <button type="button">Opener</button>
        <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>T</DialogTitle>
            {/* A field that takes focus as it mounts, before the dialog's own focus handling runs. */}
            <input aria-label="Inside" autoFocus />
          </DialogContent>
        </Dialog>
      </>
    );
  }

  test.each([
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
  ])("closed with %s, focus is back on the element focused when it opened", async (_how, close) => {
    let open = false;
    const view = render(<StateDialog open={open} onClose={() => (open = false)} />);
    const opener = screen.getByRole("button", { name: "Opener" });
    opener.focus();
    open = true;
    view.rerender(<StateDialog open={open} onClose={() => (open = false)} />);
    await waitFor(() => expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true));
    close();
    view.rerender(<StateDialog open={open} onClose={() => (open = false)} />);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  test("opened from an item of a popover that closes with it, focus goes back to the popover's trigger", async () => {
    function Menu() {
      const [menu, setMenu] = useState(false);
      const [dialog, setDialog] = useState(false);
      return (
        <>
          <Popover open={menu} onOpenChange={setMenu}>
            <PopoverTrigger asChild>
              <button type="button">Meeting actions for Weekly sync</button>
            </PopoverTrigger>
            <PopoverContent>
              <button
                type="button"
                onClick={() => {
                  setMenu(false);
                  setDialog(true);
                }}
              >
                Rename
              </button>
            </PopoverContent>
          </Popover>
          <Dialog open={dialog} onOpenChange={setDialog}>
            <DialogContent aria-describedby={undefined}>
              <DialogTitle>Rename meeting</DialogTitle>
            </DialogContent>
          </Dialog>
        </>
      );
    }
    render(<Menu />);
    const trigger = screen.getByRole("button", { name: "Meeting actions for Weekly sync" });
    trigger.focus();
    fireEvent.click(trigger);
    const rename = await screen.findByRole("button", { name: "Rename" });
    rename.focus();
    fireEvent.click(rename);
    await waitFor(() => expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(trigger));
  });

  test("a caller that moves focus itself on close keeps its choice", async () => {
    const other = document.createElement("button");
    document.body.append(other);
    const Caller = ({ open }: { open: boolean }) => (
      <>
        <button type="button">Opener</button>
        <Dialog open={open}>
          <DialogContent
            aria-describedby={undefined}
            onCloseAutoFocus={(event) => {
              event.preventDefault();
              other.focus();
            }}
          >
            <DialogTitle>T</DialogTitle>
          </DialogContent>
        </Dialog>
      </>
    );
    const view = render(<Caller open={false} />);
    screen.getByRole("button", { name: "Opener" }).focus();
    view.rerender(<Caller open />);
    await waitFor(() => expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true));
    view.rerender(<Caller open={false} />);
    await waitFor(() => expect(document.activeElement).toBe(other));
    other.remove();
  });

  test("a dialog that opened as another closed keeps focus and its typed text when the closed one hands focus back", async () => {
    // Escape on one dialog, then a shortcut opens another and the user types: the first one's
    // hand-back comes after a timer, which input on a busy machine can overtake.
    const Two = ({ first, second }: { first: boolean; second: boolean }) => (
      <>
        <button type="button">Opener</button>
        <Dialog open={first}>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>First</DialogTitle>
          </DialogContent>
        </Dialog>
        <Dialog open={second}>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>Second</DialogTitle>
            <input aria-label="Search" autoFocus />
          </DialogContent>
        </Dialog>
      </>
    );
    const view = render(<Two first={false} second={false} />);
    const opener = screen.getByRole("button", { name: "Opener" });
    opener.focus();
    view.rerender(<Two first second={false} />);
    await waitFor(() => expect(screen.getByRole("dialog", { name: "First" }).contains(document.activeElement)).toBe(true));
    const openerFocused = vi.fn();
    opener.addEventListener("focus", openerFocused);
    view.rerender(<Two first={false} second />);
    const search = screen.getByRole("textbox", { name: "Search" }) as HTMLInputElement;
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: "Another question" } });
    search.setSelectionRange(16, 16);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "First" })).toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(openerFocused).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(search);
    // Not selected, so the next key adds to the text instead of replacing it.
    expect([search.selectionStart, search.selectionEnd]).toEqual([16, 16]);
  });
});
