import { forwardRef, type ComponentPropsWithoutRef, type ComponentRef } from "react";
import * as SeparatorPrimitive from "@radix-ui/react-separator";
import { cn } from "../lib/cn";

export const Separator = forwardRef<ComponentRef<typeof SeparatorPrimitive.Root>, ComponentPropsWithoutRef<typeof SeparatorPrimitive.Root>>(
  ({ className, orientation = "horizontal", decorative = true, ...props }, ref) => (
    <SeparatorPrimitive.Root
      ref={ref}
      orientation={orientation}
      decorative={decorative}
      className={cn("h-px w-full shrink-0 bg-border", className)}
      {...props}
    />
  ),
);
Separator.displayName = "Separator";
