import { lazy, Suspense, type ComponentType } from "react";
import { Loader2 } from "lucide-react";

/** A route element that loads its page as its own chunk when first shown. */
export function lazyPage(load: () => Promise<ComponentType>): ComponentType {
  const Page = lazy(async () => ({ default: await load() }));
  return function LazyPage() {
    return (
      <Suspense
        fallback={
          <div className="flex justify-center p-10" aria-busy="true">
            <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
          </div>
        }
      >
        <Page />
      </Suspense>
    );
  };
}

