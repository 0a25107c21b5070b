// The configuration flows the header starts through the bus (defaults, save, sync): one
// skeleton for the keyboard page and the keypad views, which bring their own commands and
// conversions as steps. Each flow runs only while the connected device is the view's own
// kind, and the busy events go out in every case, so the header never stays busy.
import { onBeforeUnmount } from 'vue'
import { useI18n } from 'vue-i18n'
import { useMessage } from 'naive-ui'
import { bus, onBus, pill, type BusHandlers } from '@/bus'
import { error_text } from '@/helpers'
import type { Translate } from '@/i18n'
import { useMainStore } from '@/stores/main'

export interface ViewSteps {
  /** Whether the connected device is the view's own kind. */
  mine: () => boolean
  /** Reports a failed command. */
  broke: (e: unknown) => void
  /** Fetches the default records and shows them. */
  load_defaults: () => Promise<unknown>
  /** The save commands. */
  save: () => Promise<unknown>
  /** Whether there is a configuration to sync at all; asked after `mine`. */
  can_sync?: () => boolean
  /** Whether the page values hold a value that may leave a key firing on its own: such a
   *  configuration, once on the device, waits for a check before it is saved. */
  risky: () => boolean
  /** The page values into the records, before they are sent. */
  store: () => void
  /** The set commands; `applied` is called as soon as the device has taken a record, so a
   *  sync that failed before that leaves nothing waiting for a check. */
  send: (applied: () => void) => Promise<unknown>
  /** The records back into page values after the set commands, whatever their outcome,
   *  so nothing is converted twice. */
  extract: () => void
  /** After a send that went through. */
  sent?: () => void
}

export interface FlowContext {
  t: Translate
  /** Whether the sent configuration waits for a check before it may be saved. */
  need_check: () => boolean
  /** Marks the configuration on the device as waiting for a check. */
  mark_check: () => void
  /** Shows a warning pop-up. */
  warn: (text: string) => void
}

/** Runs `work` between the busy events if the device is the view's own; a failure goes to `broke`. */
export async function whileLoading(
  mine: () => boolean,
  broke: (e: unknown) => void,
  work: () => Promise<unknown>,
): Promise<void> {
  bus.emit('loading')
  try {
    if (mine()) await work()
  } catch (e) {
    broke(e)
  }
  bus.emit('loaded')
}

export function headerFlows(v: ViewSteps, { t, need_check, mark_check, warn }: FlowContext) {
  const defaults = () =>
    whileLoading(v.mine, v.broke, async () => {
      await v.load_defaults()
      pill('success', t('reset_success'))
      bus.emit('sync-btn-highlight', { status: true })
    })

  // The save that a "save-config" started, so that a sync that asked for it can wait for it.
  let saving: Promise<void> | undefined

  const save = () =>
    (saving = whileLoading(v.mine, v.broke, async () => {
      await v.save()
      pill('success', t('sync_success'))
    }))

  async function sync() {
    bus.emit('header-loading', { str: t('syncing_config') })
    try {
      if (v.mine() && (v.can_sync?.() ?? true)) await send()
    } finally {
      bus.emit('sync-btn-highlight', { status: false })
      bus.emit('loaded')
    }
  }

  // A sent configuration that needs no check is saved at once; one that does waits for Save.
  async function send() {
    saving = undefined
    const risky = v.risky()
    v.store()
    try {
      await v.send(() => risky && mark_check())
    } catch (e) {
      v.extract()
      v.broke(e)
      pill('error', t('sync_error', { e: error_text(t, e) }))
      return
    }
    v.extract()
    if (need_check()) {
      pill('warning', t('applied_config'))
      warn(t('check_config_msg'))
    } else {
      bus.emit('save-config')
    }
    v.sent?.()
    // The busy state lasts until the save that this sync asked for has ended.
    await saving
  }

  return { defaults, save, sync }
}

/** Answers the header's defaults, save and sync requests for the component's lifetime,
 *  together with the view's `more` handlers. */
export function useHeaderFlows(v: ViewSteps, more: BusHandlers = {}): void {
  const { t } = useI18n()
  const message = useMessage()
  const main = useMainStore()
  const flows = headerFlows(v, {
    t,
    need_check: () => main.need_check,
    mark_check: () => (main.need_check = true),
    warn: (text) => message.warning(text),
  })
  const off = onBus({
    ...more,
    'get-default-config': () => void flows.defaults(),
    'save-config': () => void flows.save(),
    'sync-config': () => void flows.sync(),
  })
  onBeforeUnmount(off)
}
