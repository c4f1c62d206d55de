export { NotifyInfo, NotifyInfoT } from './orvane/schemas/notify-info';
export { NotifyKind } from './orvane/schemas/notify-kind';
